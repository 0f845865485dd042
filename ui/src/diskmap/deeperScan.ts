// When the sunburst needs more of the tree than a scan without detail holds. Such a scan lists
// children only a few levels below its root, so a folder drilled into from there runs out of
// rings; these rules decide when a deeper scan of the shown folder is worth its cost.

import { hasChildren, MIB, nodeWeight, pathSegments, type ScanNode } from './scanNode';

// Levels below the shallow scan's root that its answer is trusted for.
export const DEPTH_BUDGET = 5;
export const DEEPER_SCAN_DELAY_MS = 650;
// Larger folders are scanned again without detail: a detailed answer would hold every file.
export const DETAILED_DEEPER_SCAN_MAX_BYTES = 2_147_483_648;

// Whether some folder big enough to draw, within `depth` levels below `node`, has no children
// loaded. Big enough: at least 1 MiB and at least 1 % of `node`.
export function needsDeeperScan(node: ScanNode, depth: number): boolean {
  if (depth < 1) return false;
  const threshold = Math.max(MIB, 0.01 * nodeWeight(node));
  let level: ScanNode[] = [node];
  for (let d = 1; d <= depth; d += 1) {
    const next: ScanNode[] = [];
    for (const parent of level)
      for (const child of parent.children ?? []) if (child.is_dir && nodeWeight(child) >= threshold) next.push(child);
    if (d === depth) return next.some((folder) => !hasChildren(folder));
    level = next;
  }
  return false;
}

// The levels the shown folder may still use before a deeper scan is due: counted from the nearest
// entry of the drill-down stack whose scan is known. Null when no deeper scan can be due: that
// scan was detailed, or it is the shown folder's own scan.
export function remainingDepth(stack: readonly ScanNode[], shallow: (node: ScanNode) => boolean | undefined): number | null {
  const current = stack[stack.length - 1];
  if (!current) return null;
  for (let i = stack.length - 1; i >= 0; i -= 1) {
    const flag = shallow(stack[i]);
    if (flag === undefined) continue;
    if (!flag || stack[i] === current) return null;
    return DEPTH_BUDGET - (pathSegments(current.path) - pathSegments(stack[i].path));
  }
  return null;
}
