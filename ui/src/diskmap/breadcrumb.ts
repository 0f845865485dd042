// The breadcrumb over the drill-down stack: one crumb per entry, with neighbours that read the
// same (a bundle and its Contents folder) shown once. Each crumb stands for the deepest entry of
// its run, so going to it shows what the user saw under that name.

import { displayName } from '../shared/commands/format';
import { nodeWeight, type ScanNode } from './scanNode';

export interface Crumb {
  label: string;
  path: string;
  size: number;
  index: number; // the stack index `truncate` keeps up to
}

export function breadcrumbs(stack: readonly ScanNode[], tree: ScanNode | null): Crumb[] {
  const entries = stack.length > 0 ? stack : tree ? [tree] : [];
  const crumbs: Crumb[] = [];
  entries.forEach((node, index) => {
    const label = displayName(node.name, node.path);
    const crumb = { label, path: node.path, size: nodeWeight(node), index };
    if (crumbs.length > 0 && crumbs[crumbs.length - 1].label === label) crumbs[crumbs.length - 1] = crumb;
    else crumbs.push(crumb);
  });
  return crumbs;
}

// Where "Back" and the views' navigate-up go: the second-last crumb, if any.
export function upTarget(crumbs: readonly Crumb[]): Crumb | null {
  return crumbs.length >= 2 ? crumbs[crumbs.length - 2] : null;
}
