import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { settle } from '../shared/testing/kit';
import { CompressView } from './CompressView';

const host = document.createElement('div');
document.body.appendChild(host);

const records = ['a.jpg', 'b.png', 'c.mov'].map((name) => ({ path: `/p/${name}`, name, size: 1000, kind: name.endsWith('.mov') ? 'video' : 'image' }));

function backEnd() {
  const calls: Array<[string, Args]> = [];
  const pending: Array<() => void> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'shell:open_dialog') return records.map((r) => r.path);
      if (cmd === 'get_media_info') return records;
      if (cmd === 'compress_media') {
        await new Promise<void>((resolve) => pending.push(resolve));
        return { source: args.path, output: `${args.path} (compressed)`, original_size: 1000, new_size: 400, outcome: 'done', message: null };
      }
      return null;
    },
    subscribe: () => () => {},
  });
  return { calls, finishNext: () => act(async () => pending.shift()?.()) };
}

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('CompressView', () => {
  it('compresses the checked files one after the other and stops after the current one when asked', async () => {
    const { calls, finishNext } = backEnd();
    act(() => render(<CompressView />, host));
    await act(async () => button('Add Files…').click());
    await settle();
    expect(host.querySelectorAll('[data-testid="compress-row"]')).toHaveLength(3);
    await act(async () => button('Compress').click());
    await settle();
    expect(host.textContent).toContain('Compressing 0 of 3…');
    await act(async () => button('Stop After This File').click());
    await finishNext();
    await settle();
    expect(calls.filter(([c]) => c === 'compress_media').map(([, a]) => [a.path, a.level])).toEqual([['/p/a.jpg', 'balanced']]);
    expect(host.textContent).toContain('60% smaller');
    expect(host.textContent).toContain('1 copy ready');
    expect(button('Compress').disabled).toBe(false);
  });
  it('offers photos and videos in the open dialog', async () => {
    const { calls } = backEnd();
    act(() => render(<CompressView />, host));
    await act(async () => button('Add Files…').click());
    await settle();
    expect(calls.find(([c]) => c === 'shell:open_dialog')?.[1]).toEqual({
      directory: false,
      multiple: true,
      title: 'Photos and videos',
      filters: [{ name: 'Photos and videos', extensions: ['jpg', 'jpeg', 'heic', 'heif', 'png', 'tif', 'tiff', 'bmp', 'mov', 'mp4', 'm4v'] }],
    });
  });
});
