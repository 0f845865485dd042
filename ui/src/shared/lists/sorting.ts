// Sorting and filtering shared by every result list: missing values always go last, whichever
// the direction, and texts compare the way a person reads them ("file2" before "file10", case
// and accents ignored).

import { useState } from 'preact/hooks';
import { wireDisplayText } from '../names/wireNames';

export type SortDirection = 'asc' | 'desc';
export type SortValue = string | number | null | undefined;

export interface SortField<T> {
  key: string;
  label: string;
  get: (item: T) => SortValue;
  defaultDir?: SortDirection;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

// NaN is no position in a list; it sorts with the missing values.
const isMissing = (value: SortValue): value is null | undefined =>
  value === null || value === undefined || (typeof value === 'number' && Number.isNaN(value));

export function compareSortValues(a: SortValue, b: SortValue, dir: SortDirection): number {
  const aMissing = isMissing(a);
  const bMissing = isMissing(b);
  if (aMissing || bMissing) return aMissing === bMissing ? 0 : aMissing ? 1 : -1;
  const order = typeof a === 'string' || typeof b === 'string' ? collator.compare(String(a), String(b)) : a - b;
  return dir === 'desc' ? -order : order;
}

// Whether `text` holds `needle` (already lower case), as a person reads it: a name that is not
// valid text is searched in its display text, so typing its escape's digits finds nothing.
export const textMatches = (text: string, needle: string): boolean => wireDisplayText(text).toLowerCase().includes(needle);

// Filter by the trimmed query, then sort by the field; Array.prototype.sort is stable, so equal
// rows keep the back end's order.
export function orderList<T>(
  items: readonly T[],
  field: SortField<T> | undefined,
  dir: SortDirection,
  query: string,
  text?: (item: T) => string,
): T[] {
  const needle = query.trim().toLowerCase();
  const kept = needle && text ? items.filter((item) => textMatches(text(item), needle)) : [...items];
  return field ? kept.sort((x, y) => compareSortValues(field.get(x), field.get(y), dir)) : kept;
}

export interface SortState {
  activeKey: string;
  dir: SortDirection;
  query: string;
  setQuery: (query: string) => void;
  selectField: (key: string) => void;
}

export interface SortableList<T> extends SortState {
  items: T[];
  filteredOut: number;
}

const defaultDir = (field: { defaultDir?: SortDirection } | undefined): SortDirection => field?.defaultDir ?? 'asc';

// The active field; a key that names none falls back to the first field.
export const activeField = <T>(fields: readonly SortField<T>[], key: string): SortField<T> | undefined =>
  fields.find((f) => f.key === key) ?? fields[0];

// The sort and filter state of one list, or of several lists sorted alike (hook). It starts on
// the field `initialKey` names, else on the first.
export function sortState<T>(fields: readonly SortField<T>[], initialKey?: string): SortState {
  const [order, setOrder] = useState<{ activeKey: string; dir: SortDirection }>(() => {
    const first = fields.find((f) => f.key === initialKey) ?? fields[0];
    return { activeKey: first?.key ?? '', dir: defaultDir(first) };
  });
  const [query, setQuery] = useState('');
  const selectField = (key: string) =>
    setOrder((current) =>
      current.activeKey === key
        ? { activeKey: key, dir: current.dir === 'asc' ? 'desc' : 'asc' }
        : { activeKey: key, dir: defaultDir(fields.find((f) => f.key === key)) },
    );
  return { ...order, query, setQuery, selectField };
}

// One list's items, filtered and sorted by its own state (hook).
export function sortableList<T>(items: readonly T[], fields: readonly SortField<T>[], text?: (item: T) => string): SortableList<T> {
  const state = sortState(fields);
  const ordered = orderList(items, activeField(fields, state.activeKey), state.dir, state.query, text);
  return { ...state, items: ordered, filteredOut: items.length - ordered.length };
}

export function sumPositive<T>(items: Iterable<T>, value: (item: T) => unknown): number {
  let total = 0;
  for (const item of items) {
    const v = value(item);
    if (typeof v === 'number' && Number.isFinite(v) && v > 0) total += v;
  }
  return total;
}
