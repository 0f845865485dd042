// The Large Files view's records and the pure steps over them: the size and age chips narrow the
// scan's full result without a new scan, and a removal takes only the removed paths out of that
// full result, so files hidden by the chips are still there when the chips change back.

export interface LargeFile {
  path: string;
  name: string;
  size: number;
  extension: string;
  modified: number | null;
  age_days: number;
  removable?: boolean;  // false: the name is not UTF-8 (see isRemovable)
}

// A name that is not UTF-8 arrives made readable, which is not the file's real name: sending it
// back would name another file or none. Such a row is listed, never selected or offered.
export const isRemovable = (row: { removable?: boolean }): boolean => row.removable !== false;

export interface IgnoredFolder {
  path: string;
  name: string;
  repo: string;
  repo_name: string;
  size: number;
  file_count: number;
  age_days: number;
}

export const MIB = 1_048_576;
export const SIZE_CHIPS = [50, 100, 1024] as const; // MiB
export const AGE_CHIPS = [0, 90, 180, 365] as const; // days
// The scan always asks with the smallest chips; the chips only filter its result.
export const SCAN_MIN_SIZE_MB = 50;
export const SCAN_MIN_AGE_DAYS = 0;

export type Selection = Readonly<Record<string, boolean>>;

export const passesFilters = (file: LargeFile, minSizeMb: number, minAgeDays: number): boolean =>
  file.size >= minSizeMb * MIB && file.age_days >= minAgeDays;

// The files the chips let through, in result order.
export const shownFiles = (result: readonly LargeFile[], minSizeMb: number, minAgeDays: number): LargeFile[] =>
  result.filter((f) => passesFilters(f, minSizeMb, minAgeDays));

// The full result without the removed paths; everything else, shown or hidden, stays.
export function withoutPaths<T extends { path: string }>(result: readonly T[], removed: readonly string[]): T[] {
  const gone = new Set(removed);
  return result.filter((f) => !gone.has(f.path));
}

type Row = { path: string; removable?: boolean };

export const selectedOf = <T extends Row>(shown: readonly T[], selection: Selection): T[] =>
  shown.filter((f) => isRemovable(f) && selection[f.path] === true);

export function selectAllState(shown: readonly Row[], selection: Selection): 'none' | 'some' | 'all' {
  const removable = shown.filter(isRemovable);
  const count = removable.filter((f) => selection[f.path] === true).length;
  if (removable.length === 0 || count === 0) return 'none';
  return count === removable.length ? 'all' : 'some';
}

// The header checkbox replaces the selection by exactly the shown removable files set to `value`.
export const selectAll = (shown: readonly Row[], value: boolean): Record<string, boolean> =>
  Object.fromEntries(shown.filter(isRemovable).map((f) => [f.path, value]));
