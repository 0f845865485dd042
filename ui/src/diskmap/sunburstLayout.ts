// The sunburst's layout: the shown folder as a hub, its items as the first ring, theirs as the
// next, up to four rings, every angle proportional to size. Drawn as a tilted disc, so every
// vertical distance on screen is squashed by SQUASH. Pure functions, computed once per folder.

import { hslToRgb, type Rgb } from './colour';
import { hasChildren, nodeWeight, type ScanNode } from './scanNode';
import { displayWeights } from './treemapLayout';

export const MAX_RINGS = 4;
export const MAX_ARCS = 2_600;
export const MIN_SWEEP = 0.025;
export const SQUASH = 0.74;
const BAND_HALF_WIDTH = 7;
const TAU = 2 * Math.PI;
export const SMALLER_OBJECTS = 'Smaller objects…';

export type ArcKind = 'dir' | 'file' | 'other';

export interface Arc {
  node: ScanNode;
  depth: number; // ring 1 … 4
  a0: number; // radians, 0 at the top, clockwise
  a1: number;
  h0: number; // hue band, degrees
  h1: number;
  lightnessOffset: number;
  kind: ArcKind;
  parent: Arc | null;
}

export interface SunburstLayout {
  arcs: Arc[];
  byRing: Arc[][]; // index = ring; each in angle order
  rings: number;
}

const RING1_HUES = [2, 155, 190, 208, 220, 36, 285, 80, 320, 175];
const RING2_FIRST_PARENT_HUES = [292, 80, 43, 4, 175, 215, 320, 150];
const RING2_HUES = [80, 155, 43, 190, 215, 175];
const RING3_OFFSETS = [-28, 22, 45, -45];
const LIGHTNESS_OFFSETS = [0, 0.035, -0.02, 0.02];

interface Entry {
  node: ScanNode;
  a0: number;
  a1: number;
  h0: number;
  h1: number;
  arc: Arc | null;
}

const pick = (table: readonly number[], index: number) => table[index % table.length];

// The hue a folder takes from the tables, or null when its place gives it none.
function tableHue(ring: number, entry: Entry, folderIndex: number, sweep: number): number | null {
  const parentSweep = entry.a1 - entry.a0;
  const bigEnough = sweep >= 0.06 * TAU;
  if (ring === 1) return pick(RING1_HUES, folderIndex);
  if (ring === 2) {
    if (entry.a0 === 0 && parentSweep >= 0.3 * TAU) return bigEnough ? pick(RING2_FIRST_PARENT_HUES, folderIndex) : null;
    return parentSweep >= 0.25 * TAU && bigEnough ? pick(RING2_HUES, folderIndex) : null;
  }
  if (ring === 3 && parentSweep >= 0.2 * TAU && bigEnough) return (entry.h0 + entry.h1) / 2 + pick(RING3_OFFSETS, folderIndex);
  return null;
}

// The stretch of the parent's hue band that lies under the angles a0 … a1.
function inheritedBand(entry: Entry, a0: number, a1: number): [number, number] {
  const sweep = entry.a1 - entry.a0;
  const at = (a: number) => (sweep > 0 ? entry.h0 + ((a - entry.a0) / sweep) * (entry.h1 - entry.h0) : entry.h0);
  return [at(a0), at(a1)];
}

function remainderNode(parent: ScanNode, bytes: number): ScanNode {
  const base = parent.path.endsWith('/') ? parent.path.slice(0, -1) : parent.path;
  return { path: `${base}/…`, name: SMALLER_OBJECTS, size: bytes, allocation_size: bytes, is_dir: false, category: 'other', children: null };
}

// `maxArcs` is only lowered by tests: with arcs of at least MIN_SWEEP a ring holds at most 251,
// so the real cap is a guard against changes of the other rules.
export function buildSunburstArcs(root: ScanNode, maxArcs = MAX_ARCS): SunburstLayout {
  const arcs: Arc[] = [];
  const byRing: Arc[][] = [[]];
  let frontier: Entry[] = [{ node: root, a0: 0, a1: TAU, h0: 0, h1: 0, arc: null }];
  for (let ring = 1; ring <= MAX_RINGS && frontier.length > 0; ring += 1) {
    const ringArcs: Arc[] = [];
    const next: Entry[] = [];
    for (const entry of frontier) {
      if (!hasChildren(entry.node)) continue;
      const items = displayWeights(entry.node.children!).sort((a, b) => b.weight - a.weight);
      let itemsTotal = 0;
      for (const item of items) itemsTotal += item.weight;
      const total = Math.max(nodeWeight(entry.node), itemsTotal);
      if (total <= 0) continue;
      const sweep = entry.a1 - entry.a0;
      let angle = entry.a0;
      let walked = 0;
      let folderIndex = 0;
      for (const item of items) {
        const itemSweep = (sweep * item.weight) / total;
        if (itemSweep < MIN_SWEEP || arcs.length >= maxArcs) break;
        const a0 = angle;
        const a1 = angle + itemSweep;
        const isDir = item.node.is_dir;
        const hue = isDir ? tableHue(ring, entry, folderIndex, itemSweep) : null;
        const [h0, h1] = hue === null ? inheritedBand(entry, a0, a1) : [hue - BAND_HALF_WIDTH, hue + BAND_HALF_WIDTH];
        const arc: Arc = {
          node: item.node, depth: ring, a0, a1, h0, h1, kind: isDir ? 'dir' : 'file', parent: entry.arc,
          lightnessOffset: isDir && ring > 1 ? pick(LIGHTNESS_OFFSETS, folderIndex) : 0,
        };
        if (isDir) folderIndex += 1;
        arcs.push(arc);
        ringArcs.push(arc);
        if (isDir) next.push({ node: item.node, a0, a1, h0, h1, arc });
        angle = a1;
        walked += item.weight;
      }
      if (entry.a1 - angle >= MIN_SWEEP && arcs.length < maxArcs) {
        const [h0, h1] = inheritedBand(entry, angle, entry.a1);
        const arc: Arc = { node: remainderNode(entry.node, Math.max(0, total - walked)), depth: ring, a0: angle, a1: entry.a1, h0, h1, lightnessOffset: 0, kind: 'other', parent: entry.arc };
        arcs.push(arc);
        ringArcs.push(arc);
      }
    }
    byRing.push(ringArcs);
    frontier = next;
  }
  let rings = 0;
  byRing.forEach((list, ring) => {
    if (list.length > 0) rings = ring;
  });
  return { arcs, byRing, rings };
}

export interface SunburstGeometry {
  cx: number;
  cy: number; // centre of the disc's top face
  R: number; // outer radius budget
  center: number; // hub radius
  ringW: number;
  thickness: number; // rim height
  outer: number;
}

// Room for the disc in a W × H canvas with n rings; null when the canvas is too small to draw in.
export function sunburstGeometry(W: number, H: number, n: number): SunburstGeometry | null {
  if (W < 60 || H < 60) return null;
  const R = Math.max(40, Math.min((W - 40) / 2, (H - 58) / (2 * SQUASH + 0.026), 470));
  const thickness = Math.max(3, 0.026 * R);
  const center = Math.max(26, 0.2 * R);
  const ringW = Math.max(4, Math.min((R - center) / Math.max(1, n), 0.17 * R));
  const drawn = 2 * SQUASH * R + thickness;
  const spare = Math.max(0, H - 58 - drawn);
  return { cx: W / 2, cy: 30 + spare / 2 + SQUASH * R, R, center, ringW, thickness, outer: center + ringW * n };
}

export const ringInner = (g: SunburstGeometry, ring: number): number => g.center + (ring - 1) * g.ringW;

// Whether a point is on the hub: its top face, its bottom face or the rim between them.
export function hitHub(g: SunburstGeometry, x: number, y: number): boolean {
  const u = (x - g.cx) / g.center;
  if (Math.abs(u) > 1) return false;
  const v = (y - g.cy) / (SQUASH * g.center);
  const w = (y - g.cy - g.thickness) / (SQUASH * g.center);
  return u * u + v * v <= 1 || u * u + w * w <= 1 || (y >= g.cy && y <= g.cy + g.thickness);
}

// The arc whose top face is under a point, found by ring and a binary search of its angles.
export function hitArc(layout: SunburstLayout, g: SunburstGeometry, x: number, y: number): Arc | null {
  const dx = x - g.cx;
  const dy = (y - g.cy) / SQUASH;
  const r = Math.hypot(dx, dy);
  if (r < g.center) return null;
  const ring = Math.floor((r - g.center) / g.ringW) + 1;
  if (ring < 1 || ring > layout.rings) return null;
  let angle = Math.atan2(dx, -dy);
  if (angle < 0) angle += TAU;
  const list = layout.byRing[ring];
  let low = 0;
  let high = list.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const arc = list[middle];
    if (angle < arc.a0) high = middle - 1;
    else if (angle >= arc.a1) low = middle + 1;
    else return arc;
  }
  return null;
}

export const REMAINDER_RGB: Rgb = [57, 57, 57];

// An arc's colour at an effective depth (its ring, or the animated ring during a transition).
export function arcColour(arc: Pick<Arc, 'kind' | 'h0' | 'h1' | 'lightnessOffset'> | null, depth: number): Rgb {
  const i = Math.max(0, depth - 1);
  if (!arc || arc.kind === 'other') return REMAINDER_RGB;
  if (arc.kind === 'file') {
    const grey = Math.round(91 + 3 * i);
    return [grey, grey, grey];
  }
  const hue = ((((arc.h0 + arc.h1) / 2) % 360) + 360) % 360;
  return hslToRgb(hue, Math.max(0.46, 0.6 - 0.018 * i), 0.46 + 0.012 * i + arc.lightnessOffset);
}
