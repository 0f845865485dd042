// The tree view's figures: per-folder counts, the breakdown by file extension, the size of a
// selection and the CSV export. Folders opened later bring their own subtree; `childrenOf` gives
// a node's children with such a subtree in place, so every figure counts what is loaded.

import { formatDate } from '../shared/commands/format';
import { wireDisplayText, wireLowerCase, wireSpelling } from '../shared/names/wireNames';
import type { ScanNode } from './scanNode';

export type ChildrenOf = (node: ScanNode) => readonly ScanNode[];
export const ownChildren: ChildrenOf = (node) => node.children ?? [];

export interface FolderCounts {
  files: number; // every file below, as far as the tree holds them
  folders: number; // every folder below
  items: number; // direct children
}

// Counts for any folder of one root, each worked out once. Iterative: a chain of folders
// thousands deep must not exhaust the stack.
export function createFolderCounter(childrenOf: ChildrenOf = ownChildren): (node: ScanNode) => FolderCounts {
  const cache = new Map<string, FolderCounts>();
  return (start) => {
    const known = cache.get(start.path);
    if (known) return known;
    const pending: Array<{ node: ScanNode; visited: boolean }> = [{ node: start, visited: false }];
    while (pending.length > 0) {
      const top = pending[pending.length - 1];
      const children = childrenOf(top.node);
      if (!top.visited) {
        top.visited = true;
        for (const child of children) if (child.is_dir && !cache.has(child.path)) pending.push({ node: child, visited: false });
        continue;
      }
      pending.pop();
      let files = 0;
      let folders = 0;
      for (const child of children) {
        if (!child.is_dir) {
          files += 1;
          continue;
        }
        const below = cache.get(child.path)!;
        folders += 1 + below.folders;
        files += below.files;
      }
      cache.set(top.node.path, { files, folders, items: children.length });
    }
    return cache.get(start.path)!;
  };
}

export interface ExtensionRow {
  ext: string;
  category: string;
  size: number;
  allocated: number;
  files: number;
}

export const NO_EXTENSION = '(no extension)';

// The suffix from the last dot, lower-cased, unless that dot opens or ends the name. A byte that
// is not text stays the byte it is.
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 && dot < name.length - 1 ? wireLowerCase(name.slice(dot)) : NO_EXTENSION;
}

export function extensionBreakdown(root: ScanNode, childrenOf: ChildrenOf = ownChildren): { rows: ExtensionRow[]; total: number } {
  const rows = new Map<string, ExtensionRow>();
  let total = 0;
  const pending: ScanNode[] = [...childrenOf(root)];
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (node.is_dir) {
      for (const child of childrenOf(node)) pending.push(child);
      continue;
    }
    total += node.size;
    const ext = extensionOf(node.name);
    let row = rows.get(ext);
    if (!row) rows.set(ext, (row = { ext, category: node.category ?? 'other', size: 0, allocated: 0, files: 0 }));
    row.size += node.size;
    row.allocated += node.allocation_size ?? node.size;
    row.files += 1;
  }
  return { rows: [...rows.values()].sort((a, b) => b.size - a.size), total };
}

// The bytes the selection frees: a selected folder counts whole and what lies inside it is not
// counted again.
export function selectedSize(root: ScanNode, selected: ReadonlySet<string>, childrenOf: ChildrenOf = ownChildren): number {
  let total = 0;
  const pending: ScanNode[] = [root];
  while (pending.length > 0) {
    const node = pending.pop()!;
    if (selected.has(node.path)) {
      total += node.size;
      continue;
    }
    if (node.is_dir) for (const child of childrenOf(node)) pending.push(child);
  }
  return total;
}

const bySizeMemo = new WeakMap<readonly ScanNode[], ScanNode[]>();

// Children largest first by `size`, as the table orders them.
export function childrenBySize(children: readonly ScanNode[]): ScanNode[] {
  let sorted = bySizeMemo.get(children);
  if (!sorted) bySizeMemo.set(children, (sorted = [...children].sort((a, b) => b.size - a.size)));
  return sorted;
}

export const percentOf = (part: number, whole: number): number => (whole > 0 ? (part / whole) * 100 : 0);

const quoted = (text: string): string => `"${text.replace(/"/g, '""')}"`;
// A spreadsheet cell holds text, so a byte of a name that is not text is written `\xE9`.
const quotedName = (wire: string): string => quoted(wireSpelling(wire));

export function treeViewCsv(root: ScanNode, childrenOf: ChildrenOf = ownChildren): string {
  const counts = createFolderCounter(childrenOf);
  const lines = ['Tree', 'Name,Path,Percent,Size (bytes),Allocated (bytes),Items,Files,Folders,Modified'];
  const pending: Array<{ node: ScanNode; depth: number }> = [{ node: root, depth: 0 }];
  while (pending.length > 0) {
    const { node, depth } = pending.pop()!;
    const name = `${'  '.repeat(depth)}${node.name === '' ? node.path : node.name}`;
    const folder = node.is_dir ? counts(node) : null;
    const modified = node.modified === null || node.modified === undefined ? '' : quoted(formatDate(node.modified));
    lines.push([
      quotedName(name), quotedName(node.path), percentOf(node.size, root.size).toFixed(1), node.size, node.allocation_size ?? node.size,
      folder?.items ?? '', folder?.files ?? '', folder?.folders ?? '', modified,
    ].join(','));
    const children = childrenBySize(childrenOf(node));
    for (let i = children.length - 1; i >= 0; i -= 1) pending.push({ node: children[i], depth: depth + 1 });
  }
  const { rows, total } = extensionBreakdown(root, childrenOf);
  lines.push('', 'File Types', 'Extension,Files,Size (bytes),Percent');
  for (const row of rows) lines.push([quotedName(row.ext), row.files, row.size, percentOf(row.size, total).toFixed(2)].join(','));
  return lines.join('\n');
}

// The name the save dialog suggests: the folder's name with anything but letters, digits, "_",
// "." and "-" made into underscores.
export function csvFileName(rootName: string): string {
  return `${(rootName === '' ? 'scan' : wireDisplayText(rootName)).replace(/[^\p{L}\p{N}_.-]+/gu, '_')}-treeview.csv`;
}
