// The sidebar's "Disk Storage" card and the free-space trend under it. The card shows skeleton
// lines until the first reading; when that first reading fails it stays away until one arrives,
// and a later failure keeps the last reading on screen.

import { useState } from 'preact/hooks';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { safeLocalStorage } from '../shared/storage';
import { almostFull, usageBand, usedPercent, type DiskUsage } from './diskUsage';
import { readDiskTrend, recordDiskTrend, type TrendEntry } from './diskTrend';
import { DiskTrendSparkline } from './DiskTrendSparkline';
import { useDiskUsage } from './useDiskUsage';

const RANGES = [7, 30] as const;
type Range = (typeof RANGES)[number];

function DiskTrend({ entries }: { entries: readonly TrendEntry[] }) {
  const [range, setRange] = useState<Range>(30);
  const shown = entries.slice(-range);
  return (
    <section class="disk-trend" data-testid="disk-trend">
      <div class="disk-trend-head">
        <span class="muted">{t('sidebar.trendLabel', 'Free space trend')}</span>
        <div class="disk-trend-range" role="group" aria-label={t('sidebar.trendRange', 'Trend range')}>
          {RANGES.map((days) => (
            <button type="button" class={days === range ? 'active' : ''} aria-pressed={days === range} onClick={() => setRange(days)}>
              {`${days}D`}
            </button>
          ))}
        </div>
      </div>
      {shown.length >= 2 ? (
        <DiskTrendSparkline entries={shown} />
      ) : (
        <p class="disk-trend-empty muted">{t('sidebar.trendEmpty', 'Collecting data — the trend appears after a couple of days of use.')}</p>
      )}
    </section>
  );
}

function DiskFigures({ usage }: { usage: DiskUsage }) {
  const percent = usedPercent(usage);
  const shownPercent = formatNumber(Math.round(percent));
  return (
    <section class="disk-card" data-usage-band={usageBand(percent)} data-testid="disk-card">
      <h2>{t('sidebar.diskStorage', 'Disk Storage')}</h2>
      <div class="disk-figures">
        <div>
          <span class="muted">{t('sidebar.free', 'Free')}</span> <strong data-testid="disk-free">{formatBytes(usage.finder_available)}</strong>
        </div>
        <div>
          <strong>{shownPercent}%</strong> <span class="muted">{t('sidebar.used', 'Used')}</span>
        </div>
      </div>
      <div
        class="disk-meter"
        role="meter"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(percent)}
        aria-label={`${shownPercent}% of disk capacity in use${almostFull(usage) ? ' — disk almost full' : ''}`}
      >
        <div class="disk-meter-fill" style={{ width: `${percent}%` }} />
      </div>
      <dl class="disk-details">
        <dt>{t('sidebar.total', 'Total')}</dt>
        <dd>{formatBytes(usage.total)}</dd>
        <dt>{t('sidebar.used', 'Used')}</dt>
        <dd>{formatBytes(usage.used)}</dd>
        {usage.purgeable > 0 && (
          <>
            <dt title={t('sidebar.purgeableTip', 'Space macOS can reclaim automatically when needed (snapshots, caches)')}>{t('sidebar.purgeable', 'Purgeable')}</dt>
            <dd>{formatBytes(usage.purgeable)}</dd>
          </>
        )}
      </dl>
    </section>
  );
}

export function DiskCard({ refreshKey }: { refreshKey: number }) {
  const [usage, setUsage] = useState<DiskUsage | null>(null);
  const [pending, setPending] = useState(true);
  const [trend, setTrend] = useState<TrendEntry[]>(() => readDiskTrend(safeLocalStorage()));
  useDiskUsage((reading) => {
    setPending(false);
    if (!reading) return;
    setUsage(reading);
    setTrend(recordDiskTrend(reading, safeLocalStorage()));
  }, refreshKey);

  if (!usage && !pending) return null;
  if (!usage)
    return (
      <section class="disk-card skeleton" aria-busy="true" aria-label={t('sidebar.loadingDisk', 'Loading disk storage')}>
        <div class="skeleton-line" />
        <div class="skeleton-line" />
      </section>
    );
  return (
    <>
      <DiskFigures usage={usage} />
      <DiskTrend entries={trend} />
    </>
  );
}
