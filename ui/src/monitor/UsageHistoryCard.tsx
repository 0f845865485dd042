// "Usage History": the recorded five-minute averages of the page's history store, their range,
// the newest hour's rankings and the range report.

import { useEffect, useState } from 'preact/hooks';
import { saveTextFile } from '../shared/commands/wrappers';
import { formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { safeLocalStorage } from '../shared/storage';
import { formatRate, historyPieces } from './monitorModel';
import { unavailable } from './monitorCards';
import {
  averageOf,
  BUCKET_MS,
  DAY_MS,
  historyEnabled,
  type HistoryBucket,
  type HourlyRecord,
  readBuckets,
  readHourly,
  RETENTIONS,
  retentionDays,
  saveBuckets,
  setHistoryEnabled,
  setRetentionDays,
  summarizeHistoryRange,
  UPDATED_EVENT,
} from './monitorHistory';

type Metric = 'cpu' | 'memory' | 'disk' | 'network';
const RANGES = [1, 7, 30, 90, 180, 365] as const;

const daysLabel = (days: number) =>
  days === 1 ? t('monitor.range24h', '24 hours') : days === 365 ? t('monitor.oneYear', '1 year') : t('monitor.days', '{{count}} days', { count: days });

// The ranges offered: a day and a week always, the longer ones up to the retention.
export const rangeChoices = (retention: number): number[] => RANGES.filter((days) => days <= 7 || days <= retention);

// The buckets whose end is not before the range's start.
export const bucketsInRange = (buckets: readonly HistoryBucket[], start: number) =>
  buckets.filter((b) => b.time + (b.duration ?? BUCKET_MS) >= start);

const topNames = <V,>(map: Map<string, V> | undefined, value: (v: V) => number) =>
  [...(map ?? new Map<string, V>()).entries()].sort((a, b) => value(b[1]) - value(a[1])).slice(0, 5).map(([name]) => name);

function HourlySummary({ record }: { record: HourlyRecord }) {
  const lines: [string, Map<string, { total: number }> | undefined][] = [
    [t('monitor.estimatedCpuPower', 'Estimated CPU power'), record.cpuPower],
    [t('health.memory', 'Memory'), record.memory],
    [t('health.disk', 'Disk'), record.disk],
    [t('health.network', 'Network'), record.network],
  ];
  const mean = (sum: number, n: number, unit: string) => (n > 0 ? `${formatNumber(sum / n, 1)}${unit}` : '—');
  const cpuNames = topNames(record.apps, (v) => v.cpu);
  return (
    <div class="hourly-summary" data-testid="latest-hour">
      <h3>{t('monitor.latestHour', 'Latest recorded hour')}</h3>
      <p>
        {t('monitor.mostCpu', 'Most CPU among sampled top processes')}: {cpuNames.length > 0 ? cpuNames.join(', ') : '—'}
      </p>
      {lines.map(([label, map]) =>
        map && map.size > 0 ? <p key={label}>{label}: {topNames(map, (v) => v.total).join(', ')}</p> : null,
      )}
      <p>{t('monitor.averageBatteryPower', 'Average battery power')}: {mean(record.battery_watts, record.battery_samples, ' W')}</p>
      <p>{t('monitor.batteryTemperature', 'Battery temperature')}: {mean(record.battery_temperature, record.temperature_samples, '°C')}</p>
      <p class="muted">{t('monitor.noEnergyHistory', 'Per-app energy history is unavailable from the current macOS data sources.')}</p>
    </div>
  );
}

function HistoryTile({ label, metric, buckets, start, now }: { label: string; metric: Metric; buckets: HistoryBucket[]; start: number; now: number }) {
  const percent = metric === 'cpu' || metric === 'memory';
  const points = buckets.map((b) => ({ time: b.time, duration: b.duration, value: averageOf([b], metric) }));
  const ceiling = percent ? 100 : Math.max(1, ...points.map((p) => p.value ?? 0));
  const latest = points.length > 0 ? points[points.length - 1].value : null;
  const shown = latest === null ? unavailable() : percent ? `${formatNumber(latest, 1)}%` : formatRate(latest);
  return (
    <div class="history-tile">
      <span class="muted">{label}</span>
      <strong>{shown}</strong>
      <span class="muted small">{t('monitor.latestAverage', 'Latest average')}</span>
      <svg viewBox="0 0 224 48" width={224} height={48} class="monitor-sparkline" role="img" aria-label={label}>
        {historyPieces(points, start, now, ceiling).map((piece, i) =>
          piece.length === 1 ? (
            <circle key={i} cx={piece[0][0]} cy={piece[0][1]} r={1.5} />
          ) : (
            <polyline key={i} fill="none" points={piece.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ')} />
          ),
        )}
      </svg>
    </div>
  );
}

export function UsageHistoryCard({ now = Date.now }: { now?: () => number }) {
  const storage = safeLocalStorage();
  const [enabled, setEnabled] = useState(() => historyEnabled(storage));
  const [retention, setRetention] = useState(() => retentionDays(storage));
  const [range, setRange] = useState(1);
  const [buckets, setBuckets] = useState<HistoryBucket[]>(() => readBuckets(storage, now(), retention));
  const [hourly, setHourly] = useState<HourlyRecord[]>(() => readHourly(storage, now(), retention));
  const [exportFailed, setExportFailed] = useState(false);

  useEffect(() => {
    const reload = () => {
      setBuckets(readBuckets(storage, now(), retentionDays(storage)));
      setHourly(readHourly(storage, now(), retentionDays(storage)));
    };
    window.addEventListener(UPDATED_EVENT, reload);
    return () => window.removeEventListener(UPDATED_EVENT, reload);
  }, []);

  const at = now();
  const start = at - range * DAY_MS;
  const shown = bucketsInRange(buckets, start);
  const latestHour = hourly.filter((r) => r.time >= start).at(-1);

  const changeRetention = (days: number) => {
    setRetentionDays(storage, days);
    setRetention(days);
    const kept = buckets.filter((b) => b.time >= at - days * DAY_MS);
    saveBuckets(storage, kept, at);
    setBuckets(kept);
    if (range > days) setRange(1);
  };
  const exportReport = async () => {
    setExportFailed(false);
    try {
      const report = summarizeHistoryRange(buckets, start, at);
      await saveTextFile('system-monitor-report.json', JSON.stringify(report, null, 2), 'JSON', ['json']);
    } catch {
      setExportFailed(true);
    }
  };

  return (
    <section class="monitor-card usage-history" data-testid="usage-history">
      <header class="card-header">
        <h2>{t('monitor.usageHistory', 'Usage History')}</h2>
        <label class="checkbox">
          <input
            type="checkbox"
            checked={enabled}
            onChange={(event) => {
              const on = (event.currentTarget as HTMLInputElement).checked;
              setHistoryEnabled(storage, on);
              setEnabled(on);
            }}
          />
          {t('monitor.recordHistory', 'Record history')}
        </label>
      </header>
      <p class="muted">
        {t('monitor.historyKeeps', 'Keeps five-minute averages on this Mac for {{days}} days while Brisklane is running.', { days: retention })}
      </p>
      <label>
        {t('monitor.keepHistory', 'Keep history')}{' '}
        <select value={String(retention)} onChange={(event) => changeRetention(Number((event.currentTarget as HTMLSelectElement).value))}>
          {RETENTIONS.map((days) => <option key={days} value={String(days)}>{daysLabel(days)}</option>)}
        </select>
      </label>
      {latestHour && <HourlySummary record={latestHour} />}
      {buckets.length > 0 && (
        <SegmentedControl role="group" aria-label={t('monitor.historyRange', 'History range')}>
          {rangeChoices(retention).map((days) => (
            <button key={days} type="button" aria-pressed={range === days} class={range === days ? 'active' : ''} onClick={() => setRange(days)}>
              {daysLabel(days)}
            </button>
          ))}
        </SegmentedControl>
      )}
      {buckets.length > 0 && shown.length === 0 && <p class="muted">{t('monitor.noReadings', 'No readings in this time range.')}</p>}
      {shown.length > 0 && (
        <>
          <button type="button" class="btn" onClick={() => void exportReport()}>{t('monitor.exportReport', 'Export history report')}</button>
          {exportFailed && <p class="banner banner-error">{t('monitor.reportFailed', 'Could not export the report.')}</p>}
          <p class="muted small">
            {t('monitor.reportScope', 'The report compares averages from the first and second halves of the selected range. Missing readings are excluded.')}
          </p>
          <div class="history-tiles">
            <HistoryTile label={t('health.cpu', 'CPU')} metric="cpu" buckets={shown} start={start} now={at} />
            <HistoryTile label={t('health.memory', 'Memory')} metric="memory" buckets={shown} start={start} now={at} />
            <HistoryTile label={t('health.disk', 'Disk')} metric="disk" buckets={shown} start={start} now={at} />
            <HistoryTile label={t('health.network', 'Network')} metric="network" buckets={shown} start={start} now={at} />
          </div>
        </>
      )}
    </section>
  );
}
