// The free-space trend as a small line: segments coloured by how full the disk was, a faded
// area under the line and a dot on the latest day.

import type { TrendEntry } from './diskTrend';
import { sparklineGeometry, VIEW_HEIGHT, VIEW_WIDTH } from './sparkline';

export function DiskTrendSparkline({ entries }: { entries: readonly TrendEntry[] }) {
  const g = sparklineGeometry(entries);
  const latest = g.points[g.points.length - 1];
  return (
    <svg
      class="disk-trend-sparkline"
      viewBox={`0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}`}
      preserveAspectRatio="none"
      role="img"
      aria-label={g.label}
      data-usage-band={latest.band}
      data-testid="disk-trend-sparkline"
    >
      <defs>
        <linearGradient id="disk-trend-fill" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stop-color="currentColor" stop-opacity="0.15" />
          <stop offset="100%" stop-color="currentColor" stop-opacity="0" />
        </linearGradient>
      </defs>
      {g.guides.map((y) => (
        <line class="spark-guide" x1={0} x2={VIEW_WIDTH} y1={y} y2={y} />
      ))}
      <path class="spark-area" d={g.area} fill="url(#disk-trend-fill)" />
      {g.segments.map((s) => (
        <line class="spark-segment" data-usage-band={s.band} x1={s.from.x} y1={s.from.y} x2={s.to.x} y2={s.to.y} />
      ))}
      <circle class="spark-latest" data-usage-band={latest.band} data-critical={latest.critical ? 'true' : undefined} cx={latest.x} cy={latest.y} r={2.7} />
    </svg>
  );
}
