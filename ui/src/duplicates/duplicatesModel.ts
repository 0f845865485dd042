// The Duplicate Finder's data: groups from either scan in one shape, which copy each group keeps,
// what is marked for the Trash, and what is left once some copies are gone.

import type { SortField } from '../shared/lists/sorting';

export type MatchMode = 'exact' | 'name';
export type KeepPolicy = 'oldest' | 'newest';

export interface DuplicateFile {
  path: string;
  name: string;
  size: number;
  modified: number | null;
  tracked_git_asset: boolean;
  reclaimable?: number;
}

// The back end's records: content groups from scan_duplicates, name groups from scan_name_duplicates.
export interface ContentGroup {
  hash: string;
  size: number;
  original: DuplicateFile;
  duplicates: DuplicateFile[];
  wasted_space: number;
  verified: boolean;
}
export interface NameGroup {
  original: DuplicateFile;
  duplicates: DuplicateFile[];
  similarity: number;
  wasted_space: number;
}

export interface DisplayGroup {
  key: string;
  files: DuplicateFile[]; // the back end's original first
  wasted_space: number;
  similarity: number | null; // name groups only
  uniformSize: number | null; // content groups only
}

export type Marks = Readonly<Record<string, boolean>>;

export const contentGroups = (groups: readonly ContentGroup[]): DisplayGroup[] =>
  groups.map((g) => ({ key: `exact:${g.hash}`, files: [g.original, ...g.duplicates], wasted_space: g.wasted_space, similarity: null, uniformSize: g.size }));

export const nameGroups = (groups: readonly NameGroup[], threshold: number): DisplayGroup[] =>
  groups.map((g) => ({
    key: `name:${threshold}:${g.original.path}`,
    files: [g.original, ...g.duplicates],
    wasted_space: g.wasted_space,
    similarity: g.similarity,
    uniformSize: null,
  }));

// With "oldest" the smallest date (a missing one counts as later than any), with "newest" the
// largest (a missing one counts as earlier than any); equal dates keep the earlier file.
export function keptIndex(group: DisplayGroup, policy: KeepPolicy): number {
  const key = (f: DuplicateFile) =>
    f.modified ?? (policy === 'oldest' ? Number.POSITIVE_INFINITY : Number.NEGATIVE_INFINITY);
  let best = 0;
  group.files.forEach((file, i) => {
    const better = policy === 'oldest' ? key(file) < key(group.files[best]) : key(file) > key(group.files[best]);
    if (better) best = i;
  });
  return best;
}

export const isLocked = (file: DuplicateFile, protectGit: boolean): boolean => protectGit && file.tracked_git_asset;
export const reclaimableOf = (file: DuplicateFile): number => file.reclaimable ?? file.size;
export const isMarked = (file: DuplicateFile, marks: Marks, protectGit: boolean): boolean =>
  marks[file.path] === true && !isLocked(file, protectGit);

// The files a group's checkbox sets: unlocked and not kept.
export const groupCandidates = (group: DisplayGroup, policy: KeepPolicy, protectGit: boolean): DuplicateFile[] => {
  const kept = keptIndex(group, policy);
  return group.files.filter((f, i) => i !== kept && !isLocked(f, protectGit));
};

export const allCandidates = (groups: readonly DisplayGroup[], policy: KeepPolicy, protectGit: boolean): DuplicateFile[] =>
  groups.flatMap((g) => groupCandidates(g, policy, protectGit));

export function triState(files: readonly DuplicateFile[], marks: Marks, protectGit: boolean): 'none' | 'some' | 'all' {
  const marked = files.filter((f) => isMarked(f, marks, protectGit)).length;
  return marked === 0 ? 'none' : marked === files.length ? 'all' : 'some';
}

export const setMarks = (marks: Marks, files: readonly DuplicateFile[], on: boolean): Marks => {
  const next: Record<string, boolean> = { ...marks };
  for (const f of files) next[f.path] = on;
  return next;
};

// Group order, then file order.
export const selectedFiles = (groups: readonly DisplayGroup[], marks: Marks, protectGit: boolean): DuplicateFile[] =>
  groups.flatMap((g) => g.files.filter((f) => isMarked(f, marks, protectGit)));

export const markedGroupCount = (groups: readonly DisplayGroup[], marks: Marks, protectGit: boolean): number =>
  groups.filter((g) => g.files.some((f) => isMarked(f, marks, protectGit))).length;

// Groups in which every file is marked: removing them would leave no copy.
export const groupsLosingEveryCopy = (groups: readonly DisplayGroup[], marks: Marks, protectGit: boolean): number =>
  groups.filter((g) => g.files.every((f) => isMarked(f, marks, protectGit))).length;

export const keptFilesMarked = (groups: readonly DisplayGroup[], marks: Marks, policy: KeepPolicy, protectGit: boolean): number =>
  groups.filter((g) => isMarked(g.files[keptIndex(g, policy)], marks, protectGit)).length;

export const reclaimableInCopies = (group: DisplayGroup, policy: KeepPolicy): number => {
  const kept = keptIndex(group, policy);
  return group.files.reduce((sum, f, i) => (i === kept ? sum : sum + reclaimableOf(f)), 0);
};

// A group that lost none keeps its figures; one left with fewer than two files goes; the others
// keep their remaining files, and their waste is everything but the first file.
export function withoutDeleted(groups: readonly DisplayGroup[], deleted: readonly string[]): DisplayGroup[] {
  const gone = new Set(deleted);
  const out: DisplayGroup[] = [];
  for (const group of groups) {
    if (!group.files.some((f) => gone.has(f.path))) {
      out.push(group);
      continue;
    }
    const files = group.files.filter((f) => !gone.has(f.path));
    if (files.length < 2) continue;
    out.push({ ...group, files, wasted_space: files.slice(1).reduce((sum, f) => sum + reclaimableOf(f), 0) });
  }
  return out;
}

// Folder chips: "/" stands for the whole Mac and excludes single folders.
export function addScanRoot(list: readonly string[], path: string): string[] {
  if (path === '/') return ['/'];
  if (list.includes(path)) return [...list];
  return [...list.filter((p) => p !== '/'), path];
}

export const toggleScanRoot = (list: readonly string[], path: string): string[] =>
  list.includes(path) ? list.filter((p) => p !== path) : addScanRoot(list, path);

const newestDate = (g: DisplayGroup): number | null => {
  const dates = g.files.map((f) => f.modified).filter((m): m is number => typeof m === 'number');
  return dates.length > 0 ? Math.max(...dates) : null;
};

export const groupSortFields = (labels: { reclaimable: string; size: string; copies: string; date: string; name: string }): SortField<DisplayGroup>[] => [
  { key: 'reclaimable', label: labels.reclaimable, get: (g) => g.wasted_space, defaultDir: 'desc' },
  { key: 'size', label: labels.size, get: (g) => g.uniformSize ?? g.wasted_space, defaultDir: 'desc' },
  { key: 'copies', label: labels.copies, get: (g) => g.files.length, defaultDir: 'desc' },
  { key: 'date', label: labels.date, get: newestDate, defaultDir: 'desc' },
  { key: 'name', label: labels.name, get: (g) => g.files[0]?.name ?? '', defaultDir: 'asc' },
];

export const groupFilterText = (g: DisplayGroup): string => `${g.files[0]?.name ?? ''} ${g.files[0]?.path ?? ''}`;
