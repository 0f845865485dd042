// The scanned tree as `start_scan` answers it, and the few questions every disk-map view asks of
// it. Nodes are never changed in place: a removal builds new copies along the changed branch, so
// a view can tell by identity whether the folder it draws changed. A tree that came in the binary
// form (scanBinary.ts) makes a folder's child objects when its `children` is first read.

export interface ScanNode {
  path: string;
  name: string;
  size: number;
  allocation_size?: number;
  is_dir: boolean;
  modified?: number | null;
  category?: string;
  inaccessible?: boolean;
  fda_skipped?: boolean; // root only
  cloud_skipped_bytes?: number; // root only; 0 elsewhere
  cloud_skipped_files?: number;
  protected?: boolean; // only present when true
  children: ScanNode[] | null; // largest first; null for a file
}

export const MIB = 1_048_576;

// The bytes the maps and their thresholds count: what the item occupies on disk, when known.
export const nodeWeight = (node: ScanNode): number => node.allocation_size ?? node.size;

export const hasChildren = (node: ScanNode): boolean => Array.isArray(node.children) && node.children.length > 0;

export const pathSegments = (path: string): number => path.split('/').filter((part) => part !== '').length;

// Whether `path` lies strictly below `folder`; the root "/" already ends in its separator.
export function isBelow(folder: string, path: string): boolean {
  const prefix = folder.endsWith('/') ? folder : `${folder}/`;
  return path.length > prefix.length && path.startsWith(prefix);
}

export const isAtOrBelow = (folder: string, path: string): boolean => folder === path || isBelow(folder, path);

// `node` without the item at `path`: null when `node` is that item, the same object when the
// item is not inside it, else a copy whose sizes (and its ancestors' on the way up) are lowered by
// what the removed item occupied, never below zero.
export function removeFromTree(node: ScanNode, path: string): ScanNode | null {
  if (node.path === path) return null;
  const children = node.children;
  if (!children || children.length === 0 || !isBelow(node.path, path)) return node;
  const index = children.findIndex((child) => isAtOrBelow(child.path, path));
  if (index < 0) return node;
  const child = children[index];
  const replacement = removeFromTree(child, path);
  if (replacement === child) return node;
  const lostSize = child.size - (replacement?.size ?? 0);
  const lostAllocated = (child.allocation_size ?? child.size) - (replacement ? (replacement.allocation_size ?? replacement.size) : 0);
  const nextChildren = replacement ? children.map((c, i) => (i === index ? replacement : c)) : children.filter((_, i) => i !== index);
  const copy: ScanNode = { ...node, children: nextChildren, size: Math.max(0, node.size - lostSize) };
  if (node.allocation_size !== undefined) copy.allocation_size = Math.max(0, node.allocation_size - lostAllocated);
  return copy;
}

// The folders strictly between `from` and the item at `path`, walking down through the child that
// is the item or holds it; empty when the walk loses its way.
export function foldersBetween(from: ScanNode, path: string): ScanNode[] {
  const between: ScanNode[] = [];
  let node = from;
  for (;;) {
    const next = (node.children ?? []).find((child) => child.path === path || (child.is_dir && isBelow(child.path, path)));
    if (!next) return [];
    if (next.path === path) return between;
    between.push(next);
    node = next;
  }
}
