// The left column: brand, the disk card and the navigation groups.

import { useEffect, useState } from 'preact/hooks';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { inDesktopShell, startDragging } from '../shared/shell/bridge';
import { Icon } from '../shared/theme/icons';
import { almostFull, diskUsageStore, usageBand, usedPercent, type DiskUsage } from './diskUsage';
import { navGroups } from './navigation';

function DiskCard({ refreshKey }: { refreshKey: number }) {
  const [usage, setUsage] = useState<DiskUsage | null>(null);
  const [pending, setPending] = useState(true);
  useEffect(
    () =>
      diskUsageStore.subscribe((reading) => {
        setPending(false);
        if (reading && reading.total > 0) setUsage(reading);
      }),
    [],
  );
  useEffect(() => {
    if (refreshKey > 0) diskUsageStore.refreshIfStale();
  }, [refreshKey]);
  if (!usage && !pending) return null;
  if (!usage)
    return (
      <section class="disk-card skeleton" aria-busy="true">
        <div class="skeleton-line" />
        <div class="skeleton-line" />
      </section>
    );
  const percent = usedPercent(usage);
  const full = almostFull(usage);
  return (
    <section class="disk-card" data-usage-band={usageBand(percent)} data-testid="disk-card">
      <h2>{t('sidebar.diskStorage', 'Disk Storage')}</h2>
      <div class="disk-figures">
        <div>
          <span class="muted">{t('sidebar.free', 'Free')}</span> <strong data-testid="disk-free">{formatBytes(usage.finder_available)}</strong>
        </div>
        <div>
          <strong>{formatNumber(percent)}%</strong> <span class="muted">{t('sidebar.used', 'Used')}</span>
        </div>
      </div>
      <div class="disk-meter" role="meter" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}
        aria-label={`${formatNumber(percent)}% of disk capacity in use${full ? ' — disk almost full' : ''}`}>
        <div class="disk-meter-fill" style={{ width: `${percent}%` }} />
      </div>
      <dl class="disk-details">
        <dt>{t('sidebar.total', 'Total')}</dt>
        <dd>{formatBytes(usage.total)}</dd>
        <dt>{t('sidebar.usedBytes', 'Used')}</dt>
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

export function Sidebar({ view, onSelectView, refreshKey }: { view: string; onSelectView: (id: string) => void; refreshKey: number }) {
  return (
    <aside class="sidebar">
      <div
        class="brand"
        onMouseDown={(event) => {
          if (event.button === 0 && inDesktopShell()) startDragging().catch(() => {});
        }}
      >
        <Icon name="broom" size={28} />
        <span class="brand-name">Brisklane</span>
      </div>
      <DiskCard refreshKey={refreshKey} />
      <nav class="nav-groups" aria-label="Views">
        {navGroups.map((group) => (
          <div class="nav-group">
            <h3 class="nav-heading">{t(`group.${group.key}`, group.heading)}</h3>
            {group.entries.map((entry) => (
              <button
                type="button"
                class={`nav-item${entry.id === view ? ' active' : ''}`}
                aria-current={entry.id === view ? 'page' : undefined}
                title={t(`nav.${entry.id}.desc`, entry.description)}
                data-view={entry.id}
                onClick={() => onSelectView(entry.id)}
              >
                <Icon name={entry.icon} />
                <span>{t(`nav.${entry.id}.label`, entry.label)}</span>
              </button>
            ))}
          </div>
        ))}
      </nav>
    </aside>
  );
}
