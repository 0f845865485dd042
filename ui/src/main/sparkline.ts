// Geometry of the free-space sparkline in its 200 x 36 view box: where each day's point lies,
// the colour band of every point and segment, and the sentence a screen reader hears instead.

import { usageBand } from './diskUsage';
import type { TrendEntry } from './diskTrend';

export const VIEW_WIDTH = 200;
export const VIEW_HEIGHT = 36;
const INSET = 4;
const PLOT_WIDTH = VIEW_WIDTH - 2 * INSET;
const PLOT_HEIGHT = VIEW_HEIGHT - 2 * INSET;
const BOTTOM = VIEW_HEIGHT - INSET;

export interface SparkPoint {
  x: number;
  y: number;
  band: number;
  critical: boolean;
}

export interface SparkSegment {
  from: SparkPoint;
  to: SparkPoint;
  band: number; // the higher band of its two ends
}

export interface SparklineGeometry {
  points: SparkPoint[];
  segments: SparkSegment[];
  line: string; // path data through every point
  area: string; // the line closed along the bottom
  guides: number[]; // y of the half-height and bottom guide lines
  label: string;
}

export const pointUsedPercent = (e: TrendEntry): number => (e.total > 0 ? (Math.max(0, e.total - e.available) / e.total) * 100 : 0);

const round = (n: number) => Math.round(n * 100) / 100;

function trendLabel(entries: readonly TrendEntry[], anyCritical: boolean): string {
  const first = entries[0].available;
  const last = entries[entries.length - 1].available;
  const direction = last > first ? 'increasing' : last < first ? 'decreasing' : 'steady';
  return `Free space trend: ${direction}${anyCritical ? ' — includes days the disk was almost full, under 10% free' : ''}`;
}

// Needs at least two entries; the caller shows its "collecting data" text otherwise.
export function sparklineGeometry(entries: readonly TrendEntry[]): SparklineGeometry {
  const values = entries.map((e) => e.available);
  const min = Math.min(...values);
  const span = Math.max(...values) - min || 1;
  const last = entries.length - 1;
  const points = entries.map((e, i): SparkPoint => {
    const used = pointUsedPercent(e);
    return {
      x: round(INSET + (i / last) * PLOT_WIDTH),
      y: round(BOTTOM - ((e.available - min) / span) * PLOT_HEIGHT),
      band: usageBand(used),
      critical: used > 90,
    };
  });
  const segments = points.slice(1).map((to, i) => ({ from: points[i], to, band: Math.max(points[i].band, to.band) }));
  const line = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x} ${p.y}`).join(' ');
  const area = `${line} L${points[last].x} ${BOTTOM} L${points[0].x} ${BOTTOM} Z`;
  return { points, segments, line, area, guides: [VIEW_HEIGHT / 2, BOTTOM], label: trendLabel(entries, points.some((p) => p.critical)) };
}
