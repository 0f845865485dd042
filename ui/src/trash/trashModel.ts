// The Trash listing as the view reads it, and the rules for its selection and sorting.

import { orderList, type SortDirection, type SortField, type SortValue } from '../shared/lists/sorting';

export interface TrashItem {
  name: string;
  path: string;
  size: number;
  is_dir: boolean;
  modified: number | null;
}

export interface TrashListing {
  total_size: number;
  item_count: number;
  items: TrashItem[];
}

export type TrashSortField = 'name' | 'size' | 'type' | 'deleted';
export const trashSortDefaults = { name: 'asc', size: 'desc', type: 'asc', deleted: 'desc' } as const;

export function readListing(value: unknown): TrashListing {
  const raw = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const items = Array.isArray(raw.items)
    ? raw.items.filter((i): i is TrashItem => typeof i === 'object' && i !== null && typeof (i as TrashItem).path === 'string')
    : [];
  const number = (v: unknown) => (typeof v === 'number' && v > 0 ? v : 0);
  return { total_size: number(raw.total_size), item_count: number(raw.item_count), items };
}

// Paths that left the Trash since the last look cannot stay selected.
export const pruneSelection = (selected: ReadonlySet<string>, listing: TrashListing): Set<string> =>
  new Set(listing.items.filter((i) => selected.has(i.path)).map((i) => i.path));

const sortValue = (item: TrashItem, field: TrashSortField): SortValue => {
  if (field === 'name') return item.name;
  if (field === 'size') return item.size;
  if (field === 'type') return item.is_dir ? 'Folder' : 'File';
  return item.modified;
};

export const trashSortFields = (label: (field: TrashSortField) => string): SortField<TrashItem>[] =>
  (['name', 'size', 'type', 'deleted'] as const).map((key) => ({ key, label: label(key), get: (i) => sortValue(i, key), defaultDir: trashSortDefaults[key] }));

export function shownTrashItems(items: readonly TrashItem[], filter: string, field: TrashSortField, direction: SortDirection): TrashItem[] {
  return orderList(items, { key: field, label: field, get: (i) => sortValue(i, field) }, direction, filter, (i) => `${i.name} ${i.path}`);
}

// empty_trash answers {"bytes_reclaimed": {"Ok": n} | {"Err": text}}: an Err is a failure.
export function emptyTrashFailure(reply: unknown): string | null {
  const outcome = (reply as { bytes_reclaimed?: { Err?: unknown } } | null)?.bytes_reclaimed;
  return typeof outcome?.Err === 'string' ? outcome.Err : null;
}
