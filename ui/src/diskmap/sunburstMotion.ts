// How the sunburst moves from what it drew to what it draws now: rings growing in, zooming into
// a wedge, zooming out to the parent, and new outer rings growing when deeper data arrives. Each
// frame places every arc (angles, radii, opacity, the ring its colour follows) for the time.

import { mixRgb, type Rgb } from './colour';
import { isAtOrBelow, isBelow } from './scanNode';
import { arcColour, ringInner, type Arc, type SunburstGeometry, type SunburstLayout } from './sunburstLayout';

const TAU = 2 * Math.PI;
export const RING_MS = 320;
export const RING_STAGGER_MS = 38;
export const ZOOM_MS = 360;
export const DEEPEN_MS = RING_MS + 3 * RING_STAGGER_MS;

export const outCubic = (t: number): number => 1 - (1 - t) ** 3;
export const inOutCubic = (t: number): number => (t < 0.5 ? 4 * t ** 3 : 1 - (2 - 2 * t) ** 3 / 2);
export const backOut = (t: number): number => 1 + 2.25 * (t - 1) ** 3 + 1.25 * (t - 1) ** 2;
const lerp = (a: number, b: number, t: number): number => a + (b - a) * t;
const clamp01 = (t: number): number => Math.min(1, Math.max(0, t));

// Colours move in steps while the shapes move smoothly. The canvas paints each colour through
// gradients of its own (the sheen, the rims), so a colour that changed every frame made every
// frame of a zoom build and paint a new gradient per arc, most of a frame's work; eight steps
// over a third of a second still read as a blend, and the drawing reuses each step's gradients.
export const COLOUR_STEPS = 8;
export const colourProgress = (c: number): number => Math.round(clamp01(c) * COLOUR_STEPS) / COLOUR_STEPS;

export interface Drawn {
  path: string;
  layout: SunburstLayout;
  geometry: SunburstGeometry;
}

export type Transition =
  | { kind: 'entrance'; start: number; rings: number }
  | { kind: 'zoomIn'; start: number; focus: Arc; old: Drawn; ghosts: Arc[]; known: Map<Arc, Arc> }
  | { kind: 'zoomOut'; start: number; focus: Arc; old: Drawn }
  | { kind: 'deepen'; start: number; old: Drawn; known: Map<Arc, Arc>; branchStart: Map<Arc, number> };

export function transitionDuration(transition: Transition): number {
  switch (transition.kind) {
    case 'entrance':
      return RING_MS + RING_STAGGER_MS * Math.max(0, transition.rings - 1);
    case 'deepen':
      return DEEPEN_MS;
    default:
      return ZOOM_MS;
  }
}

function deepen(old: Drawn, layout: SunburstLayout, start: number): Transition {
  const oldByPath = new Map(old.layout.arcs.map((arc) => [arc.node.path, arc]));
  const known = new Map<Arc, Arc>();
  const branchStart = new Map<Arc, number>();
  for (const arc of layout.arcs) {
    const before = oldByPath.get(arc.node.path);
    if (before) {
      known.set(arc, before);
      continue;
    }
    // A new branch opens ring by ring from its first new folder.
    let first = arc;
    for (let up = arc.parent; up && !oldByPath.has(up.node.path); up = up.parent) first = up;
    branchStart.set(arc, first.depth);
  }
  return { kind: 'deepen', start, old, known, branchStart };
}

// What changed since the last frame decides the transition; null when nothing needs to move.
export function chooseTransition(old: Drawn | null, path: string, layout: SunburstLayout, now: number): Transition | null {
  const entrance: Transition = { kind: 'entrance', start: now, rings: layout.rings };
  if (!old) return entrance;
  if (old.path === path) return old.layout === layout ? null : deepen(old, layout, now);
  const opened = old.layout.arcs.find((arc) => arc.kind === 'dir' && arc.node.path === path);
  if (opened) {
    const ghosts = old.layout.arcs.filter((arc) => !isAtOrBelow(path, arc.node.path));
    const oldByPath = new Map(old.layout.arcs.map((arc) => [arc.node.path, arc]));
    const known = new Map<Arc, Arc>();
    for (const arc of layout.arcs) {
      const before = oldByPath.get(arc.node.path);
      if (before) known.set(arc, before);
    }
    return { kind: 'zoomIn', start: now, focus: opened, old, ghosts, known };
  }
  if (isBelow(path, old.path)) {
    let focus: Arc | null = null;
    for (const arc of layout.arcs)
      if (arc.kind === 'dir' && isAtOrBelow(arc.node.path, old.path) && (!focus || arc.depth > focus.depth)) focus = arc;
    if (focus) return { kind: 'zoomOut', start: now, focus, old };
  }
  return entrance;
}

export interface PlacedArc {
  arc: Arc;
  a0: number;
  a1: number;
  r0: number;
  r1: number;
  opacity: number;
  colour: Rgb;
  background: boolean; // ghosts and the zoom focus, drawn under everything else
}

const settled = (arc: Arc, g: SunburstGeometry): PlacedArc => {
  const r0 = ringInner(g, arc.depth);
  return { arc, a0: arc.a0, a1: arc.a1, r0, r1: r0 + g.ringW, opacity: 1, colour: arcColour(arc, arc.depth), background: false };
};

function placeEntrance(layout: SunburstLayout, g: SunburstGeometry, elapsed: number): PlacedArc[] {
  return layout.arcs.map((arc) => {
    const p = clamp01((elapsed - RING_STAGGER_MS * (arc.depth - 1)) / RING_MS);
    const out = outCubic(p);
    const grow = backOut(p);
    const base = settled(arc, g);
    return { ...base, a0: arc.a0 * out, a1: arc.a1 * out, r0: lerp(g.center, base.r0, grow), r1: lerp(g.center, base.r1, grow), opacity: Math.min(1, 2.5 * p) };
  });
}

function placeZoomIn(t: Extract<Transition, { kind: 'zoomIn' }>, layout: SunburstLayout, g: SunburstGeometry, p: number): PlacedArc[] {
  const c = inOutCubic(p);
  const k = colourProgress(c);
  const { focus: f, old } = t;
  const og = old.geometry;
  const span = f.a1 - f.a0;
  const focusInner = ringInner(og, f.depth);
  const out: PlacedArc[] = t.ghosts.map((ghost) => {
    const r0 = ringInner(og, ghost.depth);
    return { arc: ghost, a0: ghost.a0, a1: ghost.a1, r0: r0 * (1 + 0.35 * c), r1: (r0 + og.ringW) * (1 + 0.35 * c), opacity: 1 - Math.min(1, p / 0.45), colour: arcColour(ghost, ghost.depth), background: true };
  });
  out.push({ arc: f, a0: lerp(f.a0, 0, c), a1: lerp(f.a1, TAU, c), r0: lerp(focusInner, 0, c), r1: lerp(focusInner + og.ringW, g.center, c), opacity: 1, colour: arcColour(f, f.depth), background: true });
  for (const arc of layout.arcs) {
    const startInner = ringInner(og, f.depth + arc.depth);
    const base = settled(arc, g);
    const depth = lerp(f.depth + arc.depth, arc.depth, k);
    const before = t.known.get(arc);
    const colour = before ? mixRgb(arcColour(before, before.depth), arcColour(arc, depth), k) : arcColour(arc, depth);
    out.push({
      ...base,
      a0: lerp(f.a0 + (arc.a0 * span) / TAU, arc.a0, c),
      a1: lerp(f.a0 + (arc.a1 * span) / TAU, arc.a1, c),
      r0: lerp(startInner, base.r0, c),
      r1: lerp(startInner + og.ringW, base.r1, c),
      colour,
    });
  }
  return out;
}

function placeZoomOut(t: Extract<Transition, { kind: 'zoomOut' }>, layout: SunburstLayout, g: SunburstGeometry, p: number): PlacedArc[] {
  const c = inOutCubic(p);
  const k = colourProgress(c);
  const { focus: f, old } = t;
  const og = old.geometry;
  const w0 = lerp(f.a0, 0, c);
  const w1 = lerp(f.a1, TAU, c);
  const map = (a: number) => Math.min(TAU, Math.max(0, w1 > w0 ? ((a - w0) / (w1 - w0)) * TAU : 0));
  return layout.arcs.map((arc) => {
    const base = settled(arc, g);
    const deeper = arc.depth > f.depth;
    const startInner = deeper ? ringInner(og, arc.depth - f.depth) : 0;
    const startOuter = deeper ? startInner + og.ringW : og.center;
    const depth = deeper ? lerp(arc.depth - f.depth, arc.depth, k) : arc.depth;
    return { ...base, a0: map(arc.a0), a1: map(arc.a1), r0: lerp(startInner, base.r0, c), r1: lerp(startOuter, base.r1, c), colour: arcColour(arc, depth) };
  });
}

function placeDeepen(t: Extract<Transition, { kind: 'deepen' }>, layout: SunburstLayout, g: SunburstGeometry, elapsed: number): PlacedArc[] {
  const c = inOutCubic(Math.min(1, elapsed / ZOOM_MS));
  const og = t.old.geometry;
  const center = lerp(og.center, g.center, c);
  const ringW = lerp(og.ringW, g.ringW, c);
  return layout.arcs.map((arc) => {
    const r0 = center + (arc.depth - 1) * ringW;
    const before = t.known.get(arc);
    if (before)
      return { ...settled(arc, g), a0: lerp(before.a0, arc.a0, c), a1: lerp(before.a1, arc.a1, c), r0, r1: r0 + ringW, colour: mixRgb(arcColour(before, before.depth), arcColour(arc, arc.depth), colourProgress(c)) };
    const start = t.branchStart.get(arc) ?? arc.depth;
    const raw = clamp01((elapsed - RING_STAGGER_MS * (arc.depth - start)) / RING_MS);
    return { ...settled(arc, g), r0, r1: r0 + ringW * backOut(raw), opacity: Math.min(1, 2.5 * raw) };
  });
}

// Every arc's place at `now`; `done` once the transition (if any) is over.
export function placeArcs(layout: SunburstLayout, g: SunburstGeometry, transition: Transition | null, now: number): { arcs: PlacedArc[]; done: boolean } {
  if (!transition) return { arcs: layout.arcs.map((arc) => settled(arc, g)), done: true };
  const elapsed = Math.max(0, now - transition.start);
  const duration = transitionDuration(transition);
  if (elapsed >= duration) return { arcs: layout.arcs.map((arc) => settled(arc, g)), done: true };
  const p = clamp01(elapsed / duration);
  switch (transition.kind) {
    case 'entrance':
      return { arcs: placeEntrance(layout, g, elapsed), done: false };
    case 'zoomIn':
      return { arcs: placeZoomIn(transition, layout, g, p), done: false };
    case 'zoomOut':
      return { arcs: placeZoomOut(transition, layout, g, p), done: false };
    case 'deepen':
      return { arcs: placeDeepen(transition, layout, g, elapsed), done: false };
  }
}
