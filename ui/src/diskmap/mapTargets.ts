// The one rule for what the disk map's views (treemap, sunburst, tree view) may move to the Trash
// or put on the cleanup list. The scanned folder itself is never one: the views show what is in
// it, and its top row or its menu would otherwise take the whole folder in one slip. Protected
// items are shown for their size only.

import type { ScanNode } from './scanNode';

// "/a/b/" and "/a/b" name the same folder; "/" stays itself.
const withoutTrailingSlash = (path: string): string => path.replace(/(.)\/+$/, '$1');

export function isMapTarget(node: Pick<ScanNode, 'path' | 'protected'>, scannedPath: string | null): boolean {
  if (node.protected === true || scannedPath === null) return false;
  return withoutTrailingSlash(node.path) !== withoutTrailingSlash(scannedPath);
}
