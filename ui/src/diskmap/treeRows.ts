// The tree view's visible rows: every expanded folder's children, largest first, 50 at a time,
// with a "Loading…" row under a folder being fetched and a "Show More" row under a folder with
// more to show.

import { hasChildren, isBelow, type ScanNode } from './scanNode';
import { childrenBySize } from './treeViewModel';

export const CHILDREN_PAGE = 50;

export type TreeRow =
  | { kind: 'node'; key: string; node: ScanNode; depth: number; expandable: boolean; expanded: boolean }
  | { kind: 'loading'; key: string; depth: number }
  | { kind: 'more'; key: string; depth: number; parentPath: string; remaining: number };

export interface RowState {
  expanded: ReadonlyMap<string, boolean>; // explicit choices; others follow the defaults
  loaded: ReadonlyMap<string, ScanNode>; // subtrees fetched for folders that came without children
  loading: ReadonlySet<string>;
  shown: ReadonlyMap<string, number>; // children shown per folder
  selectedPath: string | null;
}

// A folder that came without children may have some: it is fetched when opened.
export const isLazy = (node: ScanNode): boolean => node.is_dir && !hasChildren(node);

export function isExpandable(node: ScanNode, state: Pick<RowState, 'loaded'>): boolean {
  const loaded = state.loaded.get(node.path);
  return hasChildren(loaded ?? node) || (isLazy(node) && !loaded);
}

// Rows start open at the top and along the way to the selected item.
export function isExpanded(path: string, depth: number, state: Pick<RowState, 'expanded' | 'selectedPath'>): boolean {
  return state.expanded.get(path) ?? (depth === 0 || (state.selectedPath !== null && isBelow(path, state.selectedPath)));
}

export function flattenRows(root: ScanNode, state: RowState): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (node: ScanNode, depth: number) => {
    const expandable = isExpandable(node, state);
    const expanded = expandable && isExpanded(node.path, depth, state);
    rows.push({ kind: 'node', key: node.path, node, depth, expandable, expanded });
    if (state.loading.has(node.path)) rows.push({ kind: 'loading', key: `${node.path}\u0000loading`, depth: depth + 1 });
    const children = (state.loaded.get(node.path) ?? node).children;
    if (!expanded || !children || children.length === 0) return;
    const sorted = childrenBySize(children);
    const count = Math.min(sorted.length, state.shown.get(node.path) ?? CHILDREN_PAGE);
    for (let i = 0; i < count; i += 1) visit(sorted[i], depth + 1);
    if (count < sorted.length) rows.push({ kind: 'more', key: `${node.path}\u0000more`, depth: depth + 1, parentPath: node.path, remaining: sorted.length - count });
  };
  visit(root, 0);
  return rows;
}

// The folders from the root down to the one holding `path`, by path.
export function ancestorPaths(rootPath: string, path: string): string[] {
  if (!isBelow(rootPath, path)) return [];
  const base = rootPath.endsWith('/') ? rootPath : `${rootPath}/`;
  const parts = path.slice(base.length).split('/');
  const out = [rootPath];
  let current = rootPath;
  for (const part of parts.slice(0, -1)) {
    current = current.endsWith('/') ? `${current}${part}` : `${current}/${part}`;
    out.push(current);
  }
  return out;
}
