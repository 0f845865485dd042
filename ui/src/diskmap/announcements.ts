// What the canvas maps tell assistive technology: the canvas's label and the live region's line
// for the focused item, with each name as it reads. These texts are fixed English, like the maps'
// other announcements.

import { displayName, formatBytes } from '../shared/commands/format';
import { wireDisplayText } from '../shared/names/wireNames';
import { itemCount } from './canvas';
import { nodeWeight, type ScanNode } from './scanNode';

export const sharePercent = (part: number, whole: number): number => (whole > 0 ? (part / whole) * 100 : 0);

const nameOf = (node: ScanNode) => wireDisplayText(displayName(node.name, node.path));

export interface RankedItem {
  node: ScanNode;
  weight: number;
  share: number; // percent of the shown folder
}

function largest(items: readonly RankedItem[]): string {
  if (items.length === 0) return '';
  const top = [...items].sort((a, b) => b.share - a.share).slice(0, 3);
  const parts = top.map((item) => `${nameOf(item.node)}, ${formatBytes(item.weight)}, ${Math.round(item.share)} percent`);
  return ` Largest: ${parts.join('; ')}.`;
}

export function treemapLabel(node: ScanNode, topItems: readonly ScanNode[]): string {
  const whole = nodeWeight(node);
  const ranked = topItems.map((item) => ({ node: item, weight: nodeWeight(item), share: sharePercent(nodeWeight(item), whole) }));
  return (
    `Treemap of ${nameOf(node)}, ${formatBytes(whole)} in ${itemCount(topItems.length)}.` +
    largest(ranked) +
    ' Use arrow keys to move between items, Enter to open one, Space for Quick Look and Backspace to go up.'
  );
}

export function treemapFocusLine(item: ScanNode, shown: ScanNode, position: number, count: number): string {
  const share = sharePercent(nodeWeight(item), nodeWeight(shown)).toFixed(1);
  return `${nameOf(item)}, ${item.is_dir ? 'folder' : 'file'}, ${formatBytes(nodeWeight(item))}, ${share} percent. ${position} of ${count}.`;
}

// `ring`: the ring-1 arcs, their share being their sweep's part of the circle.
export function sunburstLabel(node: ScanNode, ring: readonly RankedItem[], canGoUp: boolean): string {
  return (
    `Sunburst of ${nameOf(node)}, ${formatBytes(nodeWeight(node))} in ${itemCount(ring.length)}.` +
    largest(ring) +
    ' Use arrow keys to move between items, Enter to open one and Space for Quick Look.' +
    (canGoUp ? ' Press Backspace, or click the center, to go back up one level.' : '')
  );
}

export function sunburstFocusLine(item: ScanNode, position: number, count: number): string {
  return `${nameOf(item)}, ${item.is_dir ? 'folder' : 'file'}, ${formatBytes(nodeWeight(item))}. ${position} of ${count}.`;
}
