// The Largest Items view's rows and the pure steps over them: which selected rows really go
// (a row inside another selected folder goes with it), and the result after a removal, where
// rows inside a removed folder vanish and the folders that held removed rows shrink.

import type { FileCategory } from '../shared/commands/format';

export interface FileItem {
  path: string;
  name: string;
  size: number;
  is_dir: boolean;
  modified: number | null;
  category: FileCategory;
}

export type ItemType = 'all' | 'files' | 'folders';
export const SHOW_COUNTS = [100, 500] as const;
export const SCAN_LIMIT = 500;

export type Selection = Readonly<Record<string, boolean>>;

// Whether `path` lies inside `folder`: it starts with the folder's path and a "/".
export function isInside(path: string, folder: string): boolean {
  const prefix = folder.endsWith('/') ? folder : `${folder}/`;
  return path !== folder && path.startsWith(prefix);
}

export function displayedRows(result: readonly FileItem[], showCount: number, type: ItemType): FileItem[] {
  const first = result.slice(0, showCount);
  if (type === 'files') return first.filter((r) => !r.is_dir);
  if (type === 'folders') return first.filter((r) => r.is_dir);
  return first;
}

// The selected displayed rows, without those inside another selected folder.
export function effectiveSelection(displayed: readonly FileItem[], selection: Selection): FileItem[] {
  const chosen = displayed.filter((r) => selection[r.path] === true);
  const folders = chosen.filter((r) => r.is_dir);
  return chosen.filter((r) => !folders.some((f) => isInside(r.path, f.path)));
}

// The result after `removed` went to the Trash: rows equal to or inside a removed row are
// dropped, and every folder row holding removed rows loses their size (never below 0).
export function afterRemoval(result: readonly FileItem[], removed: readonly FileItem[]): FileItem[] {
  const kept: FileItem[] = [];
  for (const row of result) {
    if (removed.some((r) => r.path === row.path || isInside(row.path, r.path))) continue;
    if (!row.is_dir) {
      kept.push(row);
      continue;
    }
    const freed = removed.filter((r) => isInside(r.path, row.path)).reduce((sum, r) => sum + r.size, 0);
    kept.push(freed > 0 ? { ...row, size: Math.max(0, row.size - freed) } : row);
  }
  return kept;
}
