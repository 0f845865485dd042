import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { LargestItemsView } from './LargestItemsView';
import type { FileItem } from './largestModel';

const host = mountPoint();
beforeEach(() => localStorage.clear());

const row = (name: string, size: number, modified: number, category: FileItem['category']): FileItem => ({
  path: `/h/${name}`, name, size, is_dir: false, modified, category,
});
const scanned = [row('b.mov', 300, 10, 'video'), row('c.zip', 200, 30, 'archive'), row('a.pdf', 100, 20, 'document')];

function backEnd() {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_largest_items') return scanned;
      if (cmd === 'record_achievement') return true;
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const heads = () => [...host.querySelectorAll<HTMLButtonElement>('.file-head-sort')];
const head = (label: string) => heads().find((h) => h.textContent?.startsWith(label))!;
const names = () => [...host.querySelectorAll('[data-testid=file-row] .file-name')].map((c) => c.textContent?.trim());

describe('Largest Items column heads', () => {
  it('sort the table, name their sort in a tooltip and earn the sorting badge once size, name and date were used', async () => {
    const calls = backEnd();
    act(() => render(<LargestItemsView />, host));
    await act(async () => host.querySelector<HTMLButtonElement>('[data-testid=largest-hero-scan]')!.click());
    await settle();
    expect(heads().map((h) => [h.textContent, h.title])).toEqual([
      ['Name', 'Sort by name'],
      ['Kind', 'Sort by kind'],
      ['Size ▼', 'Sort by size'],
      ['Last Modified', 'Sort by last modified'],
    ]);
    expect(names()).toEqual(['b.mov', 'c.zip', 'a.pdf']);
    const badges = () => calls.filter(([cmd]) => cmd === 'record_achievement').map(([, args]) => args.badge);

    await act(async () => head('Name').click());
    expect(names()).toEqual(['a.pdf', 'b.mov', 'c.zip']);
    expect(head('Name').textContent).toBe('Name ▲');
    await act(async () => head('Name').click());
    expect(names()).toEqual(['c.zip', 'b.mov', 'a.pdf']);
    await act(async () => head('Kind').click());
    expect(names()).toEqual(['c.zip', 'a.pdf', 'b.mov']);
    await settle();
    expect(badges()).toEqual([]);

    await act(async () => head('Last Modified').click());
    await settle();
    expect(names()).toEqual(['c.zip', 'a.pdf', 'b.mov']);
    expect(head('Last Modified').textContent).toBe('Last Modified ▼');
    expect(badges()).toEqual([9]);
  });
});
