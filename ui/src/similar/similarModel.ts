// Groups of similar photos and videos as the scans answer them, and the pure rules of the view:
// filtering, selection totals, removing files from groups and the choice of scan folders.

import type { MediaFile } from '../shared/media/mediaFile';
import { textMatches } from '../shared/lists/sorting';

export type { MediaFile };

export interface SimilarGroup {
  original: MediaFile;
  similar: MediaFile[];
  wasted_space: number;
}

export type Selection = Record<string, boolean>;
export type TriState = 'none' | 'some' | 'all';

// "/" stands for the whole Mac and excludes every single folder.
export function addScanRoot(roots: readonly string[], path: string): string[] {
  if (path === '/') return ['/'];
  if (roots.includes(path)) return [...roots];
  return [...roots.filter((r) => r !== '/'), path];
}

export function toggleScanRoot(roots: readonly string[], path: string): string[] {
  return roots.includes(path) ? roots.filter((r) => r !== path) : addScanRoot(roots, path);
}

const matches = (file: MediaFile, query: string) => textMatches(file.name, query) || textMatches(file.path, query);

export function filterGroups(groups: readonly SimilarGroup[], query: string): SimilarGroup[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...groups];
  return groups.filter((g) => matches(g.original, q) || g.similar.some((f) => matches(f, q)));
}

// Each group loses the removed files; one left with fewer than two files goes, otherwise its
// first remaining file becomes the original and the waste is the copies' sizes again.
export function withoutPaths(groups: readonly SimilarGroup[], removed: readonly string[]): SimilarGroup[] {
  const gone = new Set(removed);
  const kept: SimilarGroup[] = [];
  for (const group of groups) {
    const files = [group.original, ...group.similar].filter((f) => !gone.has(f.path));
    if (files.length < 2) continue;
    const [original, ...similar] = files;
    kept.push({ original, similar, wasted_space: similar.reduce((sum, f) => sum + f.size, 0) });
  }
  return kept;
}

export const copiesOf = (groups: readonly SimilarGroup[]) => groups.flatMap((g) => g.similar);

export function triState(files: readonly MediaFile[], selection: Selection): TriState {
  const ticked = files.filter((f) => selection[f.path]).length;
  if (ticked === 0) return 'none';
  return ticked === files.length ? 'all' : 'some';
}

export function setFiles(selection: Selection, files: readonly MediaFile[], on: boolean): Selection {
  const next = { ...selection };
  for (const f of files) {
    if (on) next[f.path] = true;
    else delete next[f.path];
  }
  return next;
}

export interface SelectedTotals {
  paths: string[];
  bytes: number;
  keepCount: number; // originals among them
  noneLeft: boolean; // some group would lose every file
}

export function selectedTotals(groups: readonly SimilarGroup[], selection: Selection): SelectedTotals {
  const totals: SelectedTotals = { paths: [], bytes: 0, keepCount: 0, noneLeft: false };
  for (const group of groups) {
    const files = [group.original, ...group.similar];
    const ticked = files.filter((f) => selection[f.path]);
    for (const f of ticked) {
      totals.paths.push(f.path);
      totals.bytes += f.size;
    }
    if (selection[group.original.path]) totals.keepCount += 1;
    if (ticked.length === files.length) totals.noneLeft = true;
  }
  return totals;
}

