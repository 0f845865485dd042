// Sorting shared by every result list: missing values always go last, whichever the direction,
// and texts compare the way a person reads them ("file 2" before "file 10", case ignored).

export type SortDirection = 'asc' | 'desc';
export type SortValue = string | number | null | undefined;

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

const isMissing = (value: SortValue): value is null | undefined =>
  value === null || value === undefined || (typeof value === 'number' && Number.isNaN(value));

export function compareSortValues(a: SortValue, b: SortValue, direction: SortDirection): number {
  const aMissing = isMissing(a);
  const bMissing = isMissing(b);
  if (aMissing || bMissing) return aMissing === bMissing ? 0 : aMissing ? 1 : -1;
  const order = typeof a === 'number' && typeof b === 'number' ? a - b : collator.compare(String(a), String(b));
  return direction === 'asc' ? order : -order;
}

// A new list; Array.prototype.sort is stable, so equal rows keep the back end's order.
export function sortableList<T>(items: readonly T[], value: (item: T) => SortValue, direction: SortDirection): T[] {
  return [...items].sort((x, y) => compareSortValues(value(x), value(y), direction));
}

export interface SortState<F extends string> {
  field: F;
  direction: SortDirection;
}

// Choosing the active field again flips it; another field starts in its own default direction.
export function chooseSortField<F extends string>(
  state: SortState<F>,
  field: F,
  defaults: Readonly<Record<F, SortDirection>>,
): SortState<F> {
  if (state.field === field) return { field, direction: state.direction === 'asc' ? 'desc' : 'asc' };
  return { field, direction: defaults[field] };
}

export const sumPositive = (values: Iterable<number | null | undefined>): number => {
  let total = 0;
  for (const value of values) if (typeof value === 'number' && value > 0) total += value;
  return total;
};
