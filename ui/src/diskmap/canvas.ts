// What both canvas maps share: sizing to their box, the animation clock, the springs and the
// reduced-motion preference. Names reach a canvas only through fillText, which draws them as the
// characters they are: a file name is text, never markup.

import { useEffect, useState, type MutableRef } from 'preact/hooks';

export interface Size {
  width: number;
  height: number;
}

export const MAP_FONT = "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'SF Pro Display', sans-serif";

// The element's content box in whole CSS pixels, followed as it changes.
export function useBoxSize(ref: MutableRef<HTMLElement | null>): Size {
  const [size, setSize] = useState<Size>({ width: 0, height: 0 });
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = (width: number, height: number) =>
      setSize((old) => (old.width === Math.floor(width) && old.height === Math.floor(height) ? old : { width: Math.floor(width), height: Math.floor(height) }));
    measure(element.clientWidth, element.clientHeight);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      measure(box.width, box.height);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return size;
}

// Sizes the canvas's backing store to device pixels, only when its CSS size changes, and answers
// a context that draws in CSS pixels. Null where the canvas cannot draw (tests without one).
export function prepareCanvas(canvas: HTMLCanvasElement, size: Size): CanvasRenderingContext2D | null {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(size.width * ratio));
  const height = Math.max(1, Math.round(size.height * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext('2d');
  } catch {
    return null;
  }
  if (!context) return null;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, size.width, size.height);
  return context;
}

const sameKey = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((value, i) => value === b[i]);

// A picture kept in a canvas of its own for as long as what it shows stays the same, so the
// frames of an animation copy it instead of drawing every shape again.
export class LayerCache {
  private canvas: HTMLCanvasElement | null = null;
  private key: readonly unknown[] | null = null;

  // The layer for `key` at `size`, drawn (in CSS pixels) by `draw` only when either changed.
  layer(key: readonly unknown[], size: Size, draw: (ctx: CanvasRenderingContext2D) => void): HTMLCanvasElement | null {
    const full = [...key, size.width, size.height, window.devicePixelRatio || 1];
    if (this.canvas && this.key && sameKey(this.key, full)) return this.canvas;
    this.canvas ??= document.createElement('canvas');
    const ctx = prepareCanvas(this.canvas, size);
    if (!ctx) return null;
    draw(ctx);
    this.key = full;
    return this.canvas;
  }
}

let reducedMotionQuery: MediaQueryList | null = null;

// Asked every frame, so the query is made once and then only read.
export function prefersReducedMotion(): boolean {
  if (typeof window.matchMedia !== 'function') return false;
  reducedMotionQuery ??= window.matchMedia('(prefers-reduced-motion: reduce)');
  return reducedMotionQuery.matches;
}

// Milliseconds since the previous frame, kept between 0 and 50 so a stalled tab does not jump.
export function frameStep(now: number, last: number | null): number {
  if (last === null) return 0;
  return Math.min(50, Math.max(0, now - last));
}

export interface Spring {
  value: number;
  velocity: number;
}

const SPRING_STIFFNESS = 18;
const SPRING_REST = 0.0005;

// One step of a critically damped spring toward `target`; answers whether it is still moving.
export function stepSpring(spring: Spring, target: number, stepMs: number): boolean {
  const t = Math.min(0.05, Math.max(0, stepMs / 1000));
  const k = SPRING_STIFFNESS;
  const d = Math.exp(-k * t);
  const offset = spring.value - target;
  const v = spring.velocity;
  const nextOffset = (offset + (v + k * offset) * t) * d;
  const nextVelocity = (v - k * (v + k * offset) * t) * d;
  if (Math.abs(nextOffset) < SPRING_REST && Math.abs(nextVelocity) < SPRING_REST) {
    spring.value = target;
    spring.velocity = 0;
    return false;
  }
  spring.value = target + nextOffset;
  spring.velocity = nextVelocity;
  return true;
}

// Moves every value toward 1 (the `active` key) or 0 by the fraction 1 − e^(−step/τ); values
// that reach `rest` are dropped. Answers whether anything is still moving.
export function fadeValues(values: Map<string, number>, active: string | null, stepMs: number, tauMs: number, rest: number): boolean {
  if (active !== null && !values.has(active)) values.set(active, 0);
  const fraction = 1 - Math.exp(-stepMs / tauMs);
  let moving = false;
  for (const [key, value] of values) {
    const target = key === active ? 1 : 0;
    let next = value + (target - value) * fraction;
    if (Math.abs(target - next) <= rest) next = target;
    if (target === 0 && next <= rest) {
      values.delete(key);
      continue;
    }
    values.set(key, next);
    if (next !== target) moving = true;
  }
  return moving;
}

// Pointer position in the canvas's own CSS pixels.
export function canvasPoint(canvas: HTMLCanvasElement, event: MouseEvent): { x: number; y: number } {
  const box = canvas.getBoundingClientRect();
  return { x: event.clientX - box.left, y: event.clientY - box.top };
}

export const isRtl = (): boolean => document.documentElement.dir === 'rtl';

// Marks the first frame of each new layout on the page's timeline, where the benchmarks read how
// long a folder takes to appear; one mark per folder shown, never one per frame.
export function markLayoutPainted(painted: MutableRef<unknown>, layout: unknown): void {
  if (painted.current === layout) return;
  painted.current = layout;
  performance.mark?.('diskmap:layout-painted');
}

// "item" or "items" for the maps' fixed English announcements.
export const itemCount = (count: number): string => `${count} ${count === 1 ? 'item' : 'items'}`;
