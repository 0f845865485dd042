import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { DiskCard } from './DiskCard';
import { highlightedScanAction } from './locations';

describe('scan action highlight', () => {
  const volumes = ['/Volumes/USB'];
  it.each([
    ['outside a map view', 'junk', '/', null],
    ['no path yet', 'treemap', undefined, 'fullMac'],
    ['the whole disk', 'treeview', '/', 'fullMac'],
    ['home', 'largest', '~', 'home'],
    ['a preset has its own button', 'treemap', '~/Downloads', null],
    ['a listed volume has its own button', 'treemap', '/Volumes/USB', null],
    ['any other folder', 'treemap', '/srv/data', 'chooseFolder'],
  ] as const)('%s', (_name, view, path, expected) => {
    expect(highlightedScanAction(view, path, volumes)).toBe(expected);
  });
});

describe('disk card', () => {
  const host = document.createElement('div');
  afterEach(() => {
    render(null, host);
    setTransport(null);
  });

  it('shows skeleton lines while the first reading is pending and nothing after it failed', async () => {
    let fail!: (reason: unknown) => void;
    setTransport({ kind: 'http', call: () => new Promise((_resolve, reject) => (fail = reject)), subscribe: () => () => {} });
    await act(() => void render(<DiskCard refreshKey={0} />, host));
    expect(host.querySelector('.disk-card.skeleton')).not.toBeNull();
    await act(async () => {
      fail('Command get_disk_usage not found');
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
    expect(host.innerHTML).toBe('');
  });
});
