// Small hand-built scan trees for the disk-map tests. A folder's size is the sum of its children
// unless given, as the back end reports it.

import type { ScanNode } from './scanNode';

const baseName = (path: string) => path.split('/').filter(Boolean).pop() ?? '/';

export function file(path: string, size: number, extra: Partial<ScanNode> = {}): ScanNode {
  return { path, name: baseName(path), size, allocation_size: size, is_dir: false, modified: 1_700_000_000, category: 'other', children: null, ...extra };
}

export function dir(path: string, children: ScanNode[] | null, extra: Partial<ScanNode> = {}): ScanNode {
  const size = (children ?? []).reduce((sum, child) => sum + child.size, 0);
  return { path, name: baseName(path), size, allocation_size: size, is_dir: true, modified: 1_700_000_000, category: 'directory', children, ...extra };
}

// The node at `path` inside `root`, walking by path prefixes.
export function nodeAt(root: ScanNode, path: string): ScanNode | undefined {
  if (root.path === path) return root;
  for (const child of root.children ?? []) {
    if (child.path === path || path.startsWith(`${child.path}/`)) return nodeAt(child, path);
  }
  return undefined;
}
