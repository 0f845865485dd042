// What the Junk view derives from a scan result and the user's ticks. Kept apart from the view
// so the rules that decide which paths reach the Trash can be checked on their own.

import { orderList, type SortDirection, type SortField } from '../shared/lists/sorting';

export interface JunkItem {
  path: string;
  name: string;
  size: number;
  description: string;
  safe_default: boolean;
  targets?: string[];
  running?: boolean;
}

export interface JunkCategory {
  id: string;
  label: string;
  description: string;
  total_size: number;
  safe_default: boolean;
  items: JunkItem[];
}

export type Selection = Readonly<Record<string, boolean>>;

export const RECOMMENDED_CATEGORIES: ReadonlySet<string> = new Set(['user-caches', 'user-logs', 'browser-caches', 'app-caches', 'installed-app-caches']);

// An item stands for its targets when it has any (an app's caches spread over several folders).
export const itemCleanPaths = (item: JunkItem): string[] => (item.targets && item.targets.length > 0 ? item.targets : [item.path]);

export const allItems = (result: readonly JunkCategory[]): JunkItem[] => result.flatMap((c) => c.items);

export const selectedItems = (result: readonly JunkCategory[], selection: Selection): JunkItem[] =>
  allItems(result).filter((item) => selection[item.path] === true);

export function selectedPaths(result: readonly JunkCategory[], selection: Selection): string[] {
  return selectedItems(result, selection).flatMap(itemCleanPaths);
}

export function setItems(selection: Selection, items: readonly JunkItem[], on: boolean): Selection {
  const next: Record<string, boolean> = { ...selection };
  for (const item of items) next[item.path] = on;
  return next;
}

export type TriState = 'none' | 'some' | 'all';

export function triState(items: readonly JunkItem[], selection: Selection): TriState {
  const ticked = items.filter((i) => selection[i.path] === true).length;
  return ticked === 0 ? 'none' : ticked === items.length ? 'all' : 'some';
}

// The dry run may answer a path in another form than was asked; only paths the user really
// selected are cleaned, once each, in the preview's order.
export function pathsToClean(previewPaths: readonly string[], selected: readonly string[]): string[] {
  const wanted = new Set(selected);
  const seen = new Set<string>();
  const out: string[] = [];
  for (const path of previewPaths)
    if (wanted.has(path) && !seen.has(path)) {
      seen.add(path);
      out.push(path);
    }
  return out;
}

export function withoutCleaned(result: readonly JunkCategory[], cleaned: readonly string[]): JunkCategory[] {
  const gone = new Set(cleaned);
  const out: JunkCategory[] = [];
  for (const category of result) {
    const items = category.items.filter((item) => !itemCleanPaths(item).some((p) => gone.has(p)));
    if (items.length === 0) continue;
    out.push({ ...category, items, total_size: items.reduce((sum, i) => sum + i.size, 0) });
  }
  return out;
}

// What waits in a volume's own Trash after a clean: moved, but freed only when that Trash is
// emptied (a cache folder that is a memory volume of its own, a folder on another disk).
export interface VolumeTrashShare {
  top: string;
  bytes: number;
}

// What clean_junk_items answers beyond success: the paths it left in place because the
// application holds them open, and the volumes whose own Trash holds part of what it moved.
export interface JunkCleanReply {
  inUse: string[];
  volumeTrash: VolumeTrashShare[];
}

export function readJunkCleanReply(value: unknown): JunkCleanReply {
  const reply = (typeof value === 'object' && value !== null ? value : {}) as { in_use?: unknown; volume_trash?: unknown };
  const inUse = Array.isArray(reply.in_use) ? reply.in_use.filter((p): p is string => typeof p === 'string') : [];
  const shares = Array.isArray(reply.volume_trash) ? reply.volume_trash : [];
  const volumeTrash = shares
    .filter((s): s is { top: string; bytes: unknown } => typeof s === 'object' && s !== null && typeof (s as { top?: unknown }).top === 'string')
    .map((s) => ({ top: s.top, bytes: Number(s.bytes) || 0 }));
  return { inUse, volumeTrash };
}

export function recommendedItems(result: readonly JunkCategory[]): JunkItem[] {
  return result
    .filter((c) => RECOMMENDED_CATEGORIES.has(c.id))
    .flatMap((c) => c.items)
    .filter((i) => i.safe_default && i.running !== true && i.size > 0);
}

export const junkSortFields = (sizeLabel: string, nameLabel: string): SortField<JunkItem>[] => [
  { key: 'size', label: sizeLabel, get: (i) => i.size, defaultDir: 'desc' },
  { key: 'name', label: nameLabel, get: (i) => i.name, defaultDir: 'asc' },
];

// One category's rows as shown: filtered on name and description, then sorted.
export function visibleItems(items: readonly JunkItem[], query: string, field: SortField<JunkItem> | undefined, dir: SortDirection): JunkItem[] {
  return orderList(items, field, dir, query, (i) => `${i.name} ${i.description}`);
}
