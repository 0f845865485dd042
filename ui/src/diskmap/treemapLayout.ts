// The treemap's layout: one folder as nested rectangles whose areas follow the items' sizes, two
// levels deep, small items pooled into one "Other items" tile so the picture stays readable.
// Pure functions of the tree and a rectangle; the component computes them once per folder and
// canvas size, never per frame.

import { hslToRgb, type Rgb } from './colour';
import { MIB, nodeWeight, type ScanNode } from './scanNode';

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Weighted {
  node: ScanNode;
  weight: number;
}

export interface Tile {
  rect: Rect;
  node: ScanNode;
  depth: 0 | 1;
  container: boolean; // an opened folder, drawn with a header over its own items
  fam: number; // colour family index
  parent: ScanNode | null; // the container's folder at depth 1; for "Other items", the folder laid out
  grouped: boolean;
}

export const HEADER_HEIGHT = 30;
export const CONTAINER_INSET = 4;
export const MIN_SIDE = 4;
const CONTAINER_MIN_SIDE = 12;
const MANY_ITEMS = 12;
const POOL_AREA_PX2 = 2_500;
const POOL_BYTES = 10_000_000;
const BIG_SHARE = 0.03;
const SUBSTITUTE_WEIGHT = 4_096;
export const OTHER_ITEMS = 'Other items';

// Hue (degrees) and saturation of each colour family, in the order depth-0 tiles take them.
export const FAMILIES: readonly (readonly [number, number])[] = [
  [210, 0.32], [260, 0.28], [175, 0.3], [145, 0.28], [35, 0.32], [15, 0.3], [300, 0.24], [200, 0.22], [95, 0.26], [230, 0.26],
];

export const containerBackground = (fam: number): Rgb => {
  const [h, s] = FAMILIES[fam % FAMILIES.length];
  return hslToRgb(h, s * 0.5, 0.16);
};
export const containerHeader = (fam: number): Rgb => {
  const [h, s] = FAMILIES[fam % FAMILIES.length];
  return hslToRgb(h, s + 0.06, 0.42);
};
export const leafColour = (fam: number, depth: number): Rgb => {
  const [h, s] = FAMILIES[fam % FAMILIES.length];
  return hslToRgb(h, s, 0.44 - 0.04 * Math.min(depth, 3));
};

// The weights to draw a list of items by. Big items (1 MiB, or 3 % of the whole) stand alone
// when there are any; otherwise every item stays, and empty ones get a small stand-in weight so
// they can still be seen and clicked.
export function displayWeights(nodes: readonly ScanNode[]): Weighted[] {
  let sum = 0;
  for (const node of nodes) sum += nodeWeight(node);
  const isBig = (weight: number) => weight > 0 && (weight >= MIB || weight >= BIG_SHARE * sum);
  const big = nodes.filter((node) => isBig(nodeWeight(node)));
  if (big.length > 0) return big.map((node) => ({ node, weight: nodeWeight(node) }));
  let smallest = Infinity;
  for (const node of nodes) if (nodeWeight(node) > 0) smallest = Math.min(smallest, nodeWeight(node));
  const substitute = smallest === Infinity ? SUBSTITUTE_WEIGHT : Math.max(1, Math.floor(smallest / 4));
  return nodes.map((node) => ({ node, weight: nodeWeight(node) > 0 ? nodeWeight(node) : substitute }));
}

// The items that would become inner tiles of `folder` opened as a container. `minTileBytes`
// keeps a folder closed unless several of its items reach that size; it hides nothing.
export function containerCandidates(folder: ScanNode, minTileBytes: number): Weighted[] {
  const weights = displayWeights(folder.children ?? []);
  if (minTileBytes <= 0) return weights;
  const large = weights.filter((item) => item.weight >= minTileBytes);
  return large.length > 0 ? large : weights;
}

// The pooled remainder tile: stands for the folder (it keeps its path), is no folder itself.
function otherItems(folder: ScanNode, bytes: number): ScanNode {
  return { ...folder, name: OTHER_ITEMS, is_dir: false, children: null, size: bytes, allocation_size: bytes };
}

interface PlacedItem extends Weighted {
  grouped: boolean;
}

function itemsToPlace(folder: ScanNode, rect: Rect): PlacedItem[] {
  const children = folder.children ?? [];
  const weighted = children.some((child) => nodeWeight(child) > 0)
    ? children.map((node) => ({ node, weight: nodeWeight(node) }))
    : displayWeights(children);
  const items = weighted.filter((item) => item.weight > 0);
  let total = 0;
  for (const item of items) total += item.weight;
  const area = rect.w * rect.h;
  const pooled = items.length > MANY_ITEMS
    ? (item: Weighted) => (item.weight / total) * area < POOL_AREA_PX2
    : (item: Weighted) => item.weight < POOL_BYTES;
  let childrenWeight = 0;
  for (const child of children) childrenWeight += nodeWeight(child);
  const unlisted = Math.max(0, nodeWeight(folder) - childrenWeight);
  const kept: PlacedItem[] = [];
  let pooledWeight = 0;
  let anyPooled = false;
  for (const item of items) {
    if (pooled(item)) {
      pooledWeight += item.weight;
      anyPooled = true;
    } else kept.push({ ...item, grouped: false });
  }
  if (anyPooled || unlisted > 0) {
    const bytes = pooledWeight + unlisted;
    kept.push({ node: otherItems(folder, bytes), weight: bytes, grouped: true });
  }
  return kept;
}

interface LayoutState {
  minTileBytes: number;
  nextFamily: number;
  tiles: Tile[];
}

function layoutFolder(folder: ScanNode, rect: Rect, depth: 0 | 1, family: number, state: LayoutState): void {
  if (!folder.children || folder.children.length === 0 || rect.w < MIN_SIDE || rect.h < MIN_SIDE) return;
  for (const placed of squarify(itemsToPlace(folder, rect), rect)) {
    const { node, grouped } = placed.item;
    const fam = depth === 0 ? state.nextFamily++ % FAMILIES.length : family;
    const tileRect = { x: placed.x, y: placed.y, w: placed.w, h: placed.h };
    const parent = grouped ? folder : depth === 0 ? null : folder;
    if (depth === 0 && !grouped && opensAsContainer(node, tileRect, state.minTileBytes)) {
      state.tiles.push({ rect: tileRect, node, depth, container: true, fam, parent, grouped });
      layoutFolder(node, innerRect(tileRect), 1, fam, state);
      continue;
    }
    state.tiles.push({ rect: tileRect, node, depth, container: false, fam, parent, grouped });
  }
}

export const innerRect = (r: Rect): Rect => ({
  x: r.x + CONTAINER_INSET,
  y: r.y + CONTAINER_INSET + HEADER_HEIGHT,
  w: r.w - 2 * CONTAINER_INSET,
  h: r.h - 2 * CONTAINER_INSET - HEADER_HEIGHT,
});

function opensAsContainer(node: ScanNode, rect: Rect, minTileBytes: number): boolean {
  if (!node.is_dir || rect.w <= CONTAINER_MIN_SIDE || rect.h <= CONTAINER_MIN_SIDE) return false;
  const inner = innerRect(rect);
  return inner.w > MIN_SIDE && inner.h > MIN_SIDE && containerCandidates(node, minTileBytes).length > 1;
}

// The tiles of `folder` in `rect`, in drawing order: each container comes before its own items.
export function buildTreemapTiles(folder: ScanNode, rect: Rect, minTileBytes = 0): Tile[] {
  const state: LayoutState = { minTileBytes, nextFamily: 0, tiles: [] };
  layoutFolder(folder, rect, 0, 0, state);
  return state.tiles;
}

const worstRatio = (min: number, max: number, sum: number, side: number): number => {
  if (sum <= 0 || side <= 0 || min <= 0) return Infinity;
  const s2 = side * side;
  const sum2 = sum * sum;
  return Math.max((s2 * max) / sum2, sum2 / (s2 * min));
};

// The squarified treemap method: rows along the free rectangle's shorter side, each row grown
// while that keeps its worst aspect ratio from rising. Answers the items in their input order.
export function squarify<T extends { weight: number }>(items: readonly T[], rect: Rect): Array<Rect & { item: T }> {
  const kept = items.filter((item) => item.weight > 0);
  if (kept.length === 0 || rect.w <= 0 || rect.h <= 0) return [];
  let total = 0;
  for (const item of kept) total += item.weight;
  const scale = (rect.w * rect.h) / total;
  const areas = kept.map((item) => item.weight * scale);
  const out: Array<Rect & { item: T }> = [];
  const free = { ...rect };
  let i = 0;
  while (i < areas.length) {
    const side = Math.min(free.w, free.h);
    let end = i + 1;
    let sum = areas[i];
    let min = areas[i];
    let max = areas[i];
    while (end < areas.length) {
      const a = areas[end];
      const next = worstRatio(Math.min(min, a), Math.max(max, a), sum + a, side);
      if (next > worstRatio(min, max, sum, side)) break;
      sum += a;
      min = Math.min(min, a);
      max = Math.max(max, a);
      end += 1;
    }
    placeRow(kept, areas, i, end, sum, free, out);
    i = end;
  }
  return out;
}

function placeRow<T>(items: readonly T[], areas: number[], start: number, end: number, sum: number, free: Rect, out: Array<Rect & { item: T }>): void {
  if (free.w <= free.h) {
    const height = free.w > 0 ? sum / free.w : 0;
    let x = free.x;
    for (let k = start; k < end; k += 1) {
      const w = height > 0 ? areas[k] / height : 0;
      out.push({ x, y: free.y, w, h: height, item: items[k] });
      x += w;
    }
    free.y += height;
    free.h = Math.max(0, free.h - height);
  } else {
    const width = free.h > 0 ? sum / free.h : 0;
    let y = free.y;
    for (let k = start; k < end; k += 1) {
      const h = width > 0 ? areas[k] / width : 0;
      out.push({ x: free.x, y, w: width, h, item: items[k] });
      y += h;
    }
    free.x += width;
    free.w = Math.max(0, free.w - width);
  }
}

const contains = (r: Rect, x: number, y: number): boolean => x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;

// The tile under a point, edges included: the deepest, and among equals the one drawn last.
export function hitTile(tiles: readonly Tile[], x: number, y: number): Tile | null {
  let best: Tile | null = null;
  for (const tile of tiles) if (contains(tile.rect, x, y) && (!best || tile.depth >= best.depth)) best = tile;
  return best;
}

export type Arrow = 'ArrowLeft' | 'ArrowRight' | 'ArrowUp' | 'ArrowDown';
const DIRECTIONS: Record<Arrow, readonly [number, number]> = {
  ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1],
};

const centre = (r: Rect): readonly [number, number] => [r.x + r.w / 2, r.y + r.h / 2];

// The tile an arrow key moves to from `from`: ahead in the arrow's direction, scored by the
// distance along it plus twice the distance across it. Null when nothing lies that way.
export function arrowTarget(tiles: readonly Tile[], from: number, arrow: Arrow): number | null {
  const [ux, uy] = DIRECTIONS[arrow];
  const [fx, fy] = centre(tiles[from].rect);
  let best: number | null = null;
  let bestScore = Infinity;
  tiles.forEach((tile, index) => {
    if (index === from) return;
    const [cx, cy] = centre(tile.rect);
    const dx = cx - fx;
    const dy = cy - fy;
    const along = dx * ux + dy * uy;
    if (along <= 0) return;
    const score = along + 2 * Math.abs(dx * uy - dy * ux);
    if (score < bestScore) {
      bestScore = score;
      best = index;
    }
  });
  return best;
}

// A tile's label cut to what fits: "…" takes the place of the last character kept.
export function cutLabel(text: string, width: number): string {
  const fits = Math.floor((width - 12) / 6.4);
  if (text.length <= fits) return text;
  if (fits <= 0) return '';
  return `${text.slice(0, fits - 1)}…`;
}
