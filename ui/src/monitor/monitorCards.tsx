// The System Monitor's small pieces: sparklines, donuts, reading cards, stats and the health,
// sleep-blocker and ranked-list cards.

import type { ComponentChildren } from 'preact';
import { formatBytesBinary, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { DiskName } from '../shared/names/diskNames';
import { type HardwareHealth, type HealthStatus, type SleepBlocker, sparkPoints } from './monitorModel';

export const unavailable = () => t('monitor.unavailable', 'Unavailable');

function SparkLine({ points, class: className }: { points: [number, number][]; class?: string }) {
  if (points.length === 1) return <circle class={className} cx={points[0][0]} cy={points[0][1]} r={2.5} />;
  if (points.length === 0) return null;
  return <polyline class={className} fill="none" points={points.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ')} />;
}

// `compare`, a second series drawn against the same scale, so the two lines can be read together.
export function Sparkline({ values, compare, width = 160, height = 48, ceiling, label }: {
  values: readonly number[];
  compare?: readonly number[];
  width?: number;
  height?: number;
  ceiling?: number;
  label?: string;
}) {
  const top = ceiling ?? (compare && compare.length > 0 ? Math.max(...values, ...compare) : undefined);
  return (
    <svg class="monitor-sparkline" viewBox={`0 0 ${width} ${height}`} width={width} height={height} role="img" aria-label={label}>
      <SparkLine points={sparkPoints(values, width, height, top)} />
      {compare && <SparkLine class="spark-compare" points={sparkPoints(compare, width, height, top)} />}
    </svg>
  );
}

export interface LegendEntry {
  label: string;
  tone: string;
}

// Names the lines of a chart, in the colours they are drawn in.
export function PlotLegend({ entries }: { entries: readonly LegendEntry[] }) {
  return (
    <ul class="plot-legend">
      {entries.map((entry) => (
        <li key={entry.label}>
          <span class={`legend-dot tone-${entry.tone}`} />
          {entry.label}
        </li>
      ))}
    </ul>
  );
}

export interface Slice {
  label: string;
  value: number;
  tone: string;
}

// A ring of slices with a centre text; each slice's share of their sum and its value, memory sizes
// unless `format` says otherwise.
export function DonutChart({ slices, centre, caption, format = formatBytesBinary }: {
  slices: readonly Slice[];
  centre: string;
  caption: string;
  format?: (value: number) => string;
}) {
  const total = slices.reduce((sum, s) => sum + Math.max(0, s.value), 0);
  const radius = 40;
  const circumference = 2 * Math.PI * radius;
  let offset = 0;
  return (
    <div class="donut">
      <svg viewBox="0 0 100 100" width={110} height={110} role="img" aria-label={`${centre} ${caption}`}>
        <circle class="donut-track" cx={50} cy={50} r={radius} />
        {total > 0 &&
          slices.map((s) => {
            const length = (Math.max(0, s.value) / total) * circumference;
            const arc = (
              <circle class={`donut-slice tone-${s.tone}`} cx={50} cy={50} r={radius} stroke-dasharray={`${length} ${circumference - length}`}
                stroke-dashoffset={-offset} />
            );
            offset += length;
            return arc;
          })}
        <text x={50} y={50} class="donut-centre">{centre}</text>
        <text x={50} y={64} class="donut-caption">{caption}</text>
      </svg>
      <ul class="donut-legend">
        {slices.map((s) => (
          <li key={s.label}>
            <span class={`legend-dot tone-${s.tone}`} />
            <span class="legend-label">
              <DiskName text={s.label} />
            </span>
            <span class="legend-share">{total > 0 ? `${formatNumber((Math.max(0, s.value) / total) * 100, 0)}%` : '—'}</span>
            <span class="legend-value">{format(s.value)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function Stat({ label, value }: { label: string; value: ComponentChildren }) {
  return (
    <div class="monitor-stat">
      <span class="muted">{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

export function ReadingCard({ title, onOpen, value, context, stats, trend, ceiling, testId }: {
  title: string;
  onOpen?: () => void;
  value: string;
  context: string;
  stats: [string, string][];
  trend: readonly number[];
  ceiling?: number;
  testId?: string;
}) {
  return (
    <section class="monitor-card reading-card" data-testid={testId}>
      <header class="card-header">
        {onOpen ? (
          <button type="button" class="card-title-button" onClick={onOpen}>{title}</button>
        ) : (
          <h2>{title}</h2>
        )}
      </header>
      <strong class="reading-value">{value}</strong>
      <span class="muted reading-context">{context}</span>
      <div class="reading-stats">
        {stats.map(([label, stat]) => <Stat key={label} label={label} value={stat} />)}
      </div>
      <Sparkline values={trend} ceiling={ceiling} label={title} />
    </section>
  );
}

const statusLabel = (status: HealthStatus | string) =>
  status === 'healthy' ? t('monitor.healthy', 'Healthy') : status === 'degraded' ? t('monitor.degraded', 'Degraded') : t('monitor.unknown', 'Unknown');

function StatusBadge({ status }: { status: HealthStatus | string }) {
  return <span class={`status-badge status-${status === 'healthy' || status === 'degraded' ? status : 'unknown'}`}>{statusLabel(status)}</span>;
}

export function HealthCards({ health }: { health: HardwareHealth | null }) {
  const battery = health?.battery;
  return (
    <div class="health-cards">
      <section class="monitor-card" data-testid="battery-health">
        <h2>{t('monitor.batteryHealth', 'BATTERY HEALTH')}</h2>
        {health === null && <p class="muted">{t('monitor.readingBattery', 'Reading battery…')}</p>}
        {health !== null && !battery && <p class="muted">{t('monitor.noBattery', 'No battery — this Mac runs on AC power')}</p>}
        {battery && (
          <>
            <strong class="reading-value">{battery.max_capacity_percent === null ? '—' : `${battery.max_capacity_percent}%`}</strong>
            <span class="muted">{t('monitor.maxCapacity', 'Maximum capacity')}</span>
            <Stat label={t('monitor.cycles', 'CYCLES')} value={battery.cycle_count ?? '—'} />
            <Stat label={t('monitor.condition', 'CONDITION')} value={battery.condition || '—'} />
            <Stat label={t('monitor.status', 'Status')} value={<StatusBadge status={battery.status} />} />
          </>
        )}
      </section>
      <section class="monitor-card" data-testid="disk-health">
        <h2>{t('monitor.diskHealth', 'DISK HEALTH')}</h2>
        {health === null ? (
          <p class="muted">{t('monitor.readingSmart', 'Reading S.M.A.R.T. status…')}</p>
        ) : (
          <>
            <strong class="reading-value">{health.disk.smart_status || '—'}</strong>
            <span class="muted">{health.disk.model || t('monitor.startupDisk', 'Startup disk')}</span>
            <Stat label={t('monitor.protocol', 'PROTOCOL')} value={health.disk.protocol || '—'} />
            <Stat label={t('monitor.type', 'TYPE')} value={health.disk.solid_state ? 'SSD' : 'HDD'} />
            <Stat label={t('monitor.status', 'Status')} value={<StatusBadge status={health.disk.status} />} />
          </>
        )}
      </section>
    </div>
  );
}

export function SleepBlockersCard({ blockers }: { blockers: SleepBlocker[] | null }) {
  return (
    <section class="monitor-card" data-testid="sleep-blockers">
      <h2>{t('monitor.sleepBlockers', 'Sleep Blockers')}</h2>
      {blockers === null && <p class="muted">{unavailable()}</p>}
      {blockers?.length === 0 && <p class="muted">{t('monitor.noSleepBlockers', 'No apps reported blocking sleep.')}</p>}
      <ul class="ranked-list">
        {(blockers ?? []).slice(0, 4).map((b) => {
          const kinds = [b.system && t('monitor.systemSleep', 'System sleep'), b.display && t('monitor.displaySleep', 'Display sleep')].filter(Boolean);
          return (
            <li key={b.pid} title={[t('monitor.pid', 'PID {{pid}}', { pid: b.pid }), ...b.reasons].join(' · ')}>
              <span class="ranked-name"><DiskName text={b.name} /></span>
              <span class="muted">{kinds.join(' · ')}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

// A short ranked list: name and value, with the empty texts of the monitor's lists. A card of its
// own, or with `inside` a block of the card that holds it.
export function RankedList<T>({ title, items, rows, name, value, missing = false, testId, inside = false }: {
  title: string;
  items: readonly T[] | null;
  rows: number;
  name: (item: T) => string;
  value: (item: T) => string;
  missing?: boolean;
  testId?: string;
  inside?: boolean;
}) {
  const Heading = inside ? 'h3' : 'h2';
  return (
    <section class={inside ? 'ranked-block' : 'monitor-card'} data-testid={testId}>
      <Heading>{title}</Heading>
      {missing || items === null ? (
        <p class="muted">{unavailable()}</p>
      ) : items.length === 0 ? (
        <p class="muted">{t('monitor.noActivity', 'No activity right now')}</p>
      ) : (
        <ul class="ranked-list">
          {items.slice(0, rows).map((item, i) => (
            <li key={i}>
              <span class="ranked-name"><DiskName text={name(item)} /></span>
              <span class="ranked-value">{value(item)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
