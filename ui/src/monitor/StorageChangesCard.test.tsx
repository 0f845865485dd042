import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { setLanguage } from '../shared/i18n/i18n';
import { mountPoint, settle } from '../shared/testing/kit';
import { firstSide, signedSize, type StorageChange, StorageChangesCard, type StorageChanges } from './StorageChangesCard';

const host = mountPoint();

const item = (name: string, change_type: StorageChange['change_type'], delta_bytes: number, is_dir = true): StorageChange => ({
  path: `/Users/me/${name}`, name, previous_size: 0, current_size: 0, delta_bytes, change_type, is_dir,
});

const ready = (net: number, grown: StorageChange[], reduced: StorageChange[]): StorageChanges => ({
  status: 'ready', previous_used: 100e9, current_used: 100e9 + net, net_delta_bytes: net,
  previous_scan_timestamp: 1_772_618_400_000, current_scan_timestamp: 1_772_704_800_000, grown, reduced,
});

describe('storage changes', () => {
  it.each([
    ['shrank with reductions', ready(-5e9, [item('a', 'grew', 1e9)], [item('b', 'reduced', -6e9)]), 'reduced'],
    ['shrank with nothing reduced', ready(-5e9, [item('a', 'grew', 1e9)], []), 'grown'],
    ['grew', ready(5e9, [item('a', 'grew', 5e9)], [item('b', 'reduced', -1e9)]), 'grown'],
    ['nothing listed', ready(0, [], []), 'reduced'],
  ])('starts on the right side when the disk %s', (_, changes, side) => {
    expect(firstSide(changes)).toBe(side);
  });

  it('signs sizes, leaving 0 unsigned', () => {
    expect([signedSize(2_000_000), signedSize(-2_000_000), signedSize(0)]).toEqual(['+2.00 MB', '−2.00 MB', '0 B']);
  });

  it('offers no Reveal or Disk Map for a deleted item, and Disk Map only for folders', async () => {
    const changes = ready(-5e9, [], [item('Gone', 'deleted', -5e9), item('file.bin', 'reduced', -1e9, false)]);
    setTransport({ kind: 'http', call: async () => changes, subscribe: () => () => {} });
    act(() => render(<StorageChangesCard onScanMac={() => {}} onOpenInDiskMap={() => {}} />, host));
    await settle();
    const rows = [...host.querySelectorAll('.storage-change')];
    expect(rows.map((r) => r.querySelector('strong')?.textContent)).toEqual(['Gone', 'file.bin']);
    const buttons = (row: Element) => [...row.querySelectorAll('button')].map((b) => [b.textContent, b.disabled]);
    expect(buttons(rows[0])).toEqual([['Reveal in Finder', true]]);
    expect(buttons(rows[1])).toEqual([['Reveal in Finder', false]]);
    expect(rows[0].textContent).toContain('Deleted');
  });

  describe('a size before and after', () => {
    afterEach(() => setLanguage('en'));

    // The arrow runs from the earlier size to the later one in the reading direction.
    it.each([
      ['en', '100 GB → 105 GB', '1.00 GB → 3.00 GB'],
      ['ar', '100 GB ← 105 GB', '1.00 GB ← 3.00 GB'],
    ])('reads in %s as %s', async (code, total, itemChange) => {
      await setLanguage(code);
      const changes = ready(5e9, [{ ...item('Movies', 'grew', 2e9), previous_size: 1e9, current_size: 3e9 }], []);
      setTransport({ kind: 'http', call: async () => changes, subscribe: () => () => {} });
      act(() => render(<StorageChangesCard onScanMac={() => {}} onOpenInDiskMap={() => {}} />, host));
      await settle();
      // Sizes in a right-to-left page come in left-to-right isolates, which are never drawn.
      const shown = (selector: string) => host.querySelector(selector)?.textContent?.replace(/[\u2066-\u2069]/g, '');
      expect(shown('.reading-value')).toBe(total);
      expect(shown('.storage-change .muted:not(.small)')).toBe(itemChange);
    });
  });
});
