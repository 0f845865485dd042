// Paints one sunburst frame: the disc as stacked slabs seen from above at a tilt. Each group of
// arcs (the resting ones, then each lifted folder) is drawn as its visible rims in painter's
// order and then its top faces with their sheen. Fills are batched by colour: a frame of 2,600
// arcs stays a few hundred paths.

import { mixRgb, rgbText, scaleRgb, WHITE, type Rgb } from './colour';
import type { LayerCache, Size } from './canvas';
import { isBelow } from './scanNode';
import { SQUASH, type SunburstGeometry } from './sunburstLayout';
import type { PlacedArc } from './sunburstMotion';

const HALF_PI = Math.PI / 2;
const TAU = 2 * Math.PI;
const EDGE = 0.5; // px within which two radii or angles count as the same
const ANGLE_EDGE = 1e-6;

export interface SunburstFrame {
  size: Size;
  layout: unknown; // what the arcs were placed from; the resting picture is kept while it stays
  geometry: SunburstGeometry;
  arcs: readonly PlacedArc[];
  lift: ReadonlyMap<string, number>; // path → lift value
  hub: number; // hub hover value
  light: boolean;
  outlinedPath: string | null;
  transitioning: boolean;
}

interface Group {
  path: string | null; // the lifted item, none for the resting group
  arcs: PlacedArc[];
  lift: number;
  dx: number;
  dy: number;
}

type Interval = [number, number];

// `range` without the stretches in `covers`.
function subtract(range: Interval, covers: readonly Interval[]): Interval[] {
  let pieces: Interval[] = [range];
  for (const [c0, c1] of covers) {
    const next: Interval[] = [];
    for (const [p0, p1] of pieces) {
      if (c1 <= p0 || c0 >= p1) next.push([p0, p1]);
      else {
        if (c0 > p0) next.push([p0, c0]);
        if (c1 < p1) next.push([c1, p1]);
      }
    }
    pieces = next;
  }
  return pieces;
}

const intersect = (a: Interval, b: Interval): Interval | null => {
  const lo = Math.max(a[0], b[0]);
  const hi = Math.min(a[1], b[1]);
  return hi > lo ? [lo, hi] : null;
};

const px = (g: SunburstGeometry, r: number, a: number) => g.cx + r * Math.sin(a);
const py = (g: SunburstGeometry, r: number, a: number, down = 0) => g.cy + down - SQUASH * r * Math.cos(a);

function ellipseArc(ctx: CanvasRenderingContext2D, g: SunburstGeometry, r: number, a0: number, a1: number, down: number, backwards: boolean): void {
  ctx.ellipse(g.cx, g.cy + down, Math.max(0, r), Math.max(0, SQUASH * r), 0, a0 - HALF_PI, a1 - HALF_PI, backwards);
}

export function sectorPath(ctx: CanvasRenderingContext2D, g: SunburstGeometry, arc: PlacedArc): void {
  ctx.moveTo(px(g, arc.r1, arc.a0), py(g, arc.r1, arc.a0));
  ellipseArc(ctx, g, arc.r1, arc.a0, arc.a1, 0, false);
  if (arc.r0 > EDGE) ellipseArc(ctx, g, arc.r0, arc.a1, arc.a0, 0, true);
  else ctx.lineTo(g.cx, g.cy);
  ctx.closePath();
}

interface Face {
  key: number;
  fill: string;
  trace: (ctx: CanvasRenderingContext2D) => void;
  opacity: number;
}

const stepOpacity = (value: number) => Math.round(value / 0.05) * 0.05;

// Gradients kept per geometry and colour from frame to frame: making a gradient and painting
// with one the canvas has not seen before costs far more than painting with a known one.
type GradientCache = WeakMap<SunburstGeometry, Map<string, CanvasGradient>>;
const MAX_CACHED_GRADIENTS = 4_000;

function gradientsOf(caches: GradientCache, g: SunburstGeometry): Map<string, CanvasGradient> {
  let cache = caches.get(g);
  if (!cache || cache.size > MAX_CACHED_GRADIENTS) caches.set(g, (cache = new Map()));
  return cache;
}

const rimCache: GradientCache = new WeakMap();

// Curved faces share one horizontal gradient across the disc per colour, so neighbouring faces of
// one colour are one fill.
function gradientFill(ctx: CanvasRenderingContext2D, g: SunburstGeometry, colour: Rgb, brightLeft: boolean): CanvasGradient {
  const cache = gradientsOf(rimCache, g);
  const id = `${colour.join(',')}|${brightLeft}`;
  let gradient = cache.get(id);
  if (!gradient) {
    gradient = ctx.createLinearGradient(g.cx - g.outer, 0, g.cx + g.outer, 0);
    gradient.addColorStop(0, rgbText(scaleRgb(colour, brightLeft ? 0.8 : 0.6)));
    gradient.addColorStop(1, rgbText(scaleRgb(colour, brightLeft ? 0.6 : 0.8)));
    cache.set(id, gradient);
  }
  return gradient;
}

// Angle stretches of the arcs at one radius, looked up by radius within EDGE. Within a bucket
// the stretches are in angle order and do not overlap, so a range query is a binary search.
class RadiusIndex {
  private readonly buckets = new Map<number, Interval[]>();

  add(r: number, stretch: Interval): void {
    const key = Math.round(r / EDGE);
    const list = this.buckets.get(key);
    if (list) list.push(stretch);
    else this.buckets.set(key, [stretch]);
  }

  sort(): void {
    for (const list of this.buckets.values()) list.sort((a, b) => a[0] - b[0]);
  }

  // The stretches at radius r that overlap `range`.
  overlapping(r: number, [s, e]: Interval): Interval[] {
    const found: Interval[] = [];
    const key = Math.round(r / EDGE);
    for (const k of [key - 1, key, key + 1]) {
      const list = this.buckets.get(k);
      if (!list) continue;
      let low = 0;
      let high = list.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (list[middle][1] <= s) low = middle + 1;
        else high = middle;
      }
      for (let i = low; i < list.length && list[i][0] < e; i += 1) found.push(list[i]);
    }
    return found;
  }

  // Whether a stretch at radius r starts (or, with `end`, ends) at `angle`.
  touches(r: number, angle: number, end: boolean): boolean {
    return this.overlapping(r, [angle - 2 * ANGLE_EDGE, angle + 2 * ANGLE_EDGE]).some((x) => Math.abs((end ? x[1] : x[0]) - angle) < ANGLE_EDGE);
  }
}

type StyledFace = Face & { style: string | CanvasGradient };

function rimFaces(ctx: CanvasRenderingContext2D, g: SunburstGeometry, group: Group, isBase: boolean, tint: (c: Rgb) => Rgb): StyledFace[] {
  const faces: StyledFace[] = [];
  const T = g.thickness;
  const byInner = new RadiusIndex();
  const byOuter = new RadiusIndex();
  for (const arc of group.arcs) {
    byInner.add(arc.r0, [arc.a0, arc.a1]);
    byOuter.add(arc.r1, [arc.a0, arc.a1]);
  }
  byInner.sort();
  byOuter.sort();
  const curved = (arc: PlacedArc, r: number, [s, e]: Interval, outer: boolean, colour: Rgb) => {
    if ((e - s) * r < 0.25) return;
    faces.push({
      key: outer ? r : -r,
      fill: `${colour.join(',')}|${outer}`,
      style: gradientFill(ctx, g, colour, outer),
      opacity: stepOpacity(arc.opacity),
      trace: (c) => {
        c.moveTo(px(g, r, s), py(g, r, s));
        ellipseArc(c, g, r, s, e, 0, false);
        c.lineTo(px(g, r, e), py(g, r, e, T));
        ellipseArc(c, g, r, e, s, T, true);
        c.closePath();
      },
    });
  };
  for (const arc of group.arcs) {
    const colour = tint(arc.colour);
    // The outer wall shows on the near half of the disc, except where the next ring sits on it.
    const front = intersect([arc.a0, arc.a1], [HALF_PI, 3 * HALF_PI]);
    if (front) for (const piece of subtract(front, byInner.overlapping(arc.r1, front))) curved(arc, arc.r1, piece, true, colour);
    // The inner wall shows on the far half, except where the ring inside reaches up to it.
    if (arc.r0 > EDGE && (!isBase || arc.r0 > g.center + EDGE))
      for (const back of [intersect([arc.a0, arc.a1], [0, HALF_PI]), intersect([arc.a0, arc.a1], [3 * HALF_PI, TAU])])
        if (back) for (const piece of subtract(back, byOuter.overlapping(arc.r0, back))) curved(arc, arc.r0, piece, false, colour);
    for (const [angle, facing] of [[arc.a1, 1], [arc.a0, -1]] as const) {
      const visible = facing > 0 ? Math.sin(angle) > 0 : Math.sin(angle) < 0;
      if (!visible || arc.r1 - arc.r0 < 0.25 || byInner.touches(arc.r0, angle, facing < 0)) continue;
      const shade = 0.7 - 0.1 * facing * Math.cos(angle);
      const mid = (arc.r0 + arc.r1) / 2;
      faces.push({
        key: mid * Math.sign(-Math.cos(angle) || 1) - 1e-3 * Math.cos(angle),
        fill: `${colour.join(',')}|side${shade.toFixed(2)}`,
        style: rgbText(scaleRgb(colour, shade)),
        opacity: stepOpacity(arc.opacity),
        trace: (c) => {
          c.moveTo(px(g, arc.r0, angle), py(g, arc.r0, angle));
          c.lineTo(px(g, arc.r1, angle), py(g, arc.r1, angle));
          c.lineTo(px(g, arc.r1, angle), py(g, arc.r1, angle, T));
          c.lineTo(px(g, arc.r0, angle), py(g, arc.r0, angle, T));
          c.closePath();
        },
      });
    }
  }
  return faces.sort((a, b) => a.key - b.key);
}

function fillFaces(ctx: CanvasRenderingContext2D, faces: readonly StyledFace[]): void {
  let i = 0;
  while (i < faces.length) {
    const { fill, style, opacity } = faces[i];
    ctx.beginPath();
    while (i < faces.length && faces[i].fill === fill && faces[i].opacity === opacity) faces[i++].trace(ctx);
    ctx.globalAlpha = opacity;
    ctx.fillStyle = style;
    ctx.fill();
  }
  ctx.globalAlpha = 1;
}

// Each top face's colour under the disc's sheen (white at 0.19 at the far edge, 0.035 at 42 %,
// black at 0.12 at the near edge), as one gradient per colour: the sheen then lands on painted
// pixels only and costs no second pass over them. Kept per geometry while the colours repeat.
const sheenCache: GradientCache = new WeakMap();
const BLACK: Rgb = [0, 0, 0];

function sheenedFill(ctx: CanvasRenderingContext2D, g: SunburstGeometry, colour: Rgb): CanvasGradient {
  const cache = gradientsOf(sheenCache, g);
  const id = colour.join(',');
  let fill = cache.get(id);
  if (!fill) {
    const reach = Math.max(g.outer, 1.6 * g.center);
    fill = ctx.createLinearGradient(0, g.cy - SQUASH * reach, 0, g.cy + SQUASH * reach);
    fill.addColorStop(0, rgbText(mixRgb(colour, WHITE, 0.19)));
    fill.addColorStop(0.42, rgbText(mixRgb(colour, WHITE, 0.035)));
    fill.addColorStop(1, rgbText(mixRgb(colour, BLACK, 0.12)));
    cache.set(id, fill);
  }
  return fill;
}

// The top faces batched by colour and opacity, then their outlines in one stroke.
function topFaces(ctx: CanvasRenderingContext2D, g: SunburstGeometry, group: Group, tint: (c: Rgb) => Rgb): void {
  ctx.save();
  ctx.translate(group.dx, group.dy);
  const batches = new Map<string, { colour: Rgb; opacity: number; arcs: PlacedArc[] }>();
  for (const arc of group.arcs) {
    const colour = tint(arc.colour);
    const opacity = stepOpacity(arc.opacity);
    const id = `${colour.join(',')}|${opacity}`;
    const batch = batches.get(id);
    if (batch) batch.arcs.push(arc);
    else batches.set(id, { colour, opacity, arcs: [arc] });
  }
  for (const { colour, opacity, arcs } of batches.values()) {
    ctx.beginPath();
    for (const arc of arcs) sectorPath(ctx, g, arc);
    ctx.globalAlpha = opacity;
    ctx.fillStyle = sheenedFill(ctx, g, colour);
    ctx.fill();
  }
  ctx.globalAlpha = 1;
  ctx.beginPath();
  for (const arc of group.arcs) if (arc.opacity > 0) sectorPath(ctx, g, arc);
  ctx.lineWidth = 0.8;
  ctx.lineJoin = 'round';
  ctx.strokeStyle = 'rgba(11, 14, 28, 0.48)';
  ctx.stroke();
  ctx.restore();
}

// The lifted path an arc moves with: the most lifted one that is it or holds it.
function liftGroups(frame: SunburstFrame): Group[] {
  const { geometry: g } = frame;
  const lifted = [...frame.lift].filter(([, v]) => v > 0);
  const base: Group = { path: null, arcs: [], lift: 0, dx: 0, dy: 0 };
  const groups = new Map<string, Group>();
  for (const placed of frame.arcs) {
    // A transition squeezes arcs to nothing or fades them out; those cost a path and show nothing.
    if (placed.a1 - placed.a0 < 1e-4 || placed.opacity <= 0 || placed.r1 - placed.r0 <= 0) continue;
    let best: [string, number] | null = null;
    if (!placed.background)
      for (const [path, value] of lifted)
        if ((placed.arc.node.path === path || isBelow(path, placed.arc.node.path)) && (!best || value > best[1])) best = [path, value];
    if (!best) {
      base.arcs.push(placed);
      continue;
    }
    let group = groups.get(best[0]);
    if (!group) groups.set(best[0], (group = { path: best[0], arcs: [], lift: best[1], dx: 0, dy: 0 }));
    group.arcs.push(placed);
  }
  for (const [path, group] of groups) {
    const top = group.arcs.find((a) => a.arc.node.path === path) ?? group.arcs[0];
    const mid = (top.a0 + top.a1) / 2;
    const v = group.lift;
    group.dx = Math.sin(mid) * 0.012 * g.R * v;
    group.dy = -Math.cos(mid) * 0.012 * g.R * v * SQUASH - 0.65 * g.thickness * v;
  }
  base.arcs.sort((a, b) => Number(b.background) - Number(a.background));
  return [base, ...[...groups.values()].sort((a, b) => a.lift - b.lift)];
}

function drawHub(ctx: CanvasRenderingContext2D, frame: SunburstFrame): void {
  const { geometry: g, hub: h, light } = frame;
  const rise = 0.45 * g.thickness * h;
  ctx.fillStyle = '#1b202b';
  ctx.beginPath();
  ctx.ellipse(g.cx, g.cy + g.thickness, g.center, SQUASH * g.center, 0, 0, TAU);
  ctx.rect(g.cx - g.center, g.cy - rise, 2 * g.center, g.thickness + rise);
  ctx.fill();
  const top = g.cy - rise;
  const lerp = (a: number, b: number) => a + (b - a) * h;
  const face = ctx.createLinearGradient(0, top - SQUASH * g.center, 0, top + SQUASH * g.center);
  const upper = Math.round(lerp(51, 67));
  const lower = Math.round(lerp(35, 45));
  face.addColorStop(0, `rgb(${upper}, ${upper}, ${upper + 6})`);
  face.addColorStop(1, `rgb(${lower}, ${lower}, ${lower + 6})`);
  ctx.beginPath();
  ctx.ellipse(g.cx, top, g.center, SQUASH * g.center, 0, 0, TAU);
  ctx.fillStyle = face;
  ctx.fill();
  const rim = ctx.createLinearGradient(0, top - SQUASH * g.center, 0, top + SQUASH * g.center);
  rim.addColorStop(0, 'rgba(218, 225, 244, 0.30)');
  rim.addColorStop(1, 'rgba(218, 225, 244, 0.09)');
  ctx.lineWidth = 1;
  ctx.strokeStyle = rim;
  ctx.stroke();
  if (h > 0) {
    ctx.globalAlpha = h;
    ctx.lineWidth = 1.25;
    ctx.strokeStyle = light ? 'rgba(44, 64, 110, 0.68)' : 'rgba(213, 224, 254, 0.70)';
    ctx.stroke();
    ctx.globalAlpha = 1;
  }
}

function drawGroup(ctx: CanvasRenderingContext2D, g: SunburstGeometry, group: Group, isBase: boolean): void {
  const tint = group.lift > 0 ? (c: Rgb) => mixRgb(c, WHITE, 0.09 * group.lift) : (c: Rgb) => c;
  ctx.save();
  ctx.translate(group.dx, group.dy);
  fillFaces(ctx, rimFaces(ctx, g, group, isBase, tint));
  ctx.restore();
  topFaces(ctx, g, group, tint);
}

// Without a transition the resting arcs only change when another item lifts out of them, so a
// hover's fade copies them from `layers` and draws only the lifted folder.
export function drawSunburst(ctx: CanvasRenderingContext2D, frame: SunburstFrame, layers?: LayerCache): void {
  const g = frame.geometry;
  const [base, ...lifted] = liftGroups(frame);
  const resting = !frame.transitioning && layers ? layers.layer([frame.layout, g, lifted.map((group) => group.path).join('\u0000')], frame.size, (layer) => drawGroup(layer, g, base, true)) : null;
  if (resting) ctx.drawImage(resting, 0, 0, frame.size.width, frame.size.height);
  else drawGroup(ctx, g, base, true);
  for (const group of lifted) drawGroup(ctx, g, group, false);
  drawHub(ctx, frame);
  if (frame.transitioning || frame.outlinedPath === null) return;
  for (const group of [base, ...lifted]) {
    const placed = group.arcs.find((a) => a.arc.node.path === frame.outlinedPath && !a.background);
    if (!placed) continue;
    const colour = mixRgb(placed.colour, WHITE, 0.09 * group.lift);
    ctx.save();
    ctx.translate(group.dx, group.dy);
    ctx.beginPath();
    sectorPath(ctx, g, placed);
    ctx.lineWidth = 1.25;
    ctx.lineJoin = 'round';
    ctx.strokeStyle = rgbText(frame.light ? scaleRgb(colour, 0.54) : mixRgb(colour, WHITE, 0.63));
    ctx.stroke();
    ctx.restore();
    return;
  }
}
