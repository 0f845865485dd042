// What the Developer Junk view derives from a scan and the user's choices: one order for the
// categories and their items, the open categories, the category colours and the diff preview's
// entries. The selection and cleanup rules are the Junk view's (junkModel).

import { compareSortValues, type SortDirection } from '../shared/lists/sorting';
import type { DiffEntry } from '../shared/dialogs/diffPatch';
import type { JunkCategory, JunkItem, Selection } from '../junk/junkModel';

export type DevSortKey = 'size' | 'name';

export interface DevSort {
  key: DevSortKey;
  dir: SortDirection;
}

export const DEFAULT_SORT: DevSort = { key: 'size', dir: 'desc' };

// The active key flips its direction; the other key starts large-first for sizes, A to Z for names.
export function pressSort(current: DevSort, key: DevSortKey): DevSort {
  if (current.key === key) return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: key === 'size' ? 'desc' : 'asc' };
}

const categoryValue = (c: JunkCategory, key: DevSortKey) => (key === 'size' ? c.total_size : c.label);
const itemValue = (i: JunkItem, key: DevSortKey) => (key === 'size' ? i.size : i.name);

// The categories that have items, each with its items, both in the sort's order.
export function shownCategories(result: readonly JunkCategory[], sort: DevSort): JunkCategory[] {
  return result
    .filter((c) => c.items.length > 0)
    .map((c) => ({ ...c, items: [...c.items].sort((a, b) => compareSortValues(itemValue(a, sort.key), itemValue(b, sort.key), sort.dir)) }))
    .sort((a, b) => compareSortValues(categoryValue(a, sort.key), categoryValue(b, sort.key), sort.dir));
}

// Only the largest category is open until the user toggles one; a toggle is kept per id.
export function isExpanded(id: string, shown: readonly JunkCategory[], toggles: Readonly<Record<string, boolean>>): boolean {
  if (Object.hasOwn(toggles, id)) return toggles[id];
  let largest: JunkCategory | null = null;
  for (const c of shown) if (largest === null || c.total_size > largest.total_size) largest = c;
  return largest?.id === id;
}

const FIXED_COLOURS: Readonly<Record<string, string>> = {
  'docker-junk': '#0a84ff',
  'xcode-dev-junk': '#64d2ff',
  'rust-junk': '#ff9f0a',
  'node-junk': '#30d158',
  'python-junk': '#ffd60a',
  'homebrew-junk': '#f5a623',
};
const SPARE_COLOURS = ['#bf5af2', '#ff453a', '#5e5ce6', '#ff375f'];

// A category's colour: its own, or a spare one by its place in size order (largest first).
export function categoryColour(id: string, shown: readonly JunkCategory[]): string {
  if (Object.hasOwn(FIXED_COLOURS, id)) return FIXED_COLOURS[id];
  const bySize = [...shown].sort((a, b) => b.total_size - a.total_size);
  return SPARE_COLOURS[Math.max(0, bySize.findIndex((c) => c.id === id)) % SPARE_COLOURS.length];
}

// The developer-mode preview: the selected items as removed, every other item as kept, each
// list largest first.
export function diffEntries(shown: readonly JunkCategory[], selection: Selection, preservedNote: string): { reclaimed: DiffEntry[]; preserved: DiffEntry[] } {
  const items = shown.flatMap((c) => c.items);
  const largestFirst = (a: DiffEntry, b: DiffEntry) => b.size - a.size;
  const reclaimed = items.filter((i) => selection[i.path] === true).map((i) => ({ path: i.path, size: i.size }));
  const preserved = items.filter((i) => selection[i.path] !== true).map((i) => ({ path: i.path, size: i.size, note: preservedNote }));
  return { reclaimed: reclaimed.sort(largestFirst), preserved: preserved.sort(largestFirst) };
}
