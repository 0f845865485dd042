// Local Snapshots: the startup disk's local APFS snapshots. Time Machine's can be deleted one at
// a time after an explanation; those macOS manages are shown but left alone.

import './snapshots.css';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { deleteLocalSnapshot, listLocalSnapshots } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { Icon } from '../shared/theme/icons';
import { PageHeader } from '../shared/blocks/PageHeader';
import { EmptyState } from '../shared/blocks/EmptyState';
import { ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { ScanRunner } from '../shared/scan/scanRunner';
import { diskUsageStore, type DiskUsage } from '../main/diskUsage';
import { useDiskUsage } from '../main/useDiskUsage';
import { confirmationDate, snapshotCounts, snapshotLabel, type LocalSnapshot } from './snapshotsModel';
import { DiskName, nameTip } from '../shared/names/diskNames';

const bold = { s: 'strong' as const };

// A green disk under a circular arrow: nothing is held back in purgeable space.
function DiskReclaimedArt() {
  return (
    <svg class="empty-art snapshots-art" viewBox="0 0 120 96" width="120" height="96" aria-hidden="true" focusable="false">
      <ellipse cx="60" cy="84" rx="40" ry="6" fill="currentColor" fill-opacity="0.06" />
      <path d="M38 22a26 26 0 0 1 44 0" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" />
      <path d="M82 22l1-9M82 22l-9-1" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" />
      <rect x="34" y="38" width="52" height="32" rx="6" fill="var(--success, #2f9e58)" fill-opacity="0.25" stroke="var(--success, #2f9e58)" stroke-width="2" />
      <circle cx="75" cy="54" r="3" fill="var(--success, #2f9e58)" />
      <path d="M44 54h18" stroke="var(--success, #2f9e58)" stroke-width="2" stroke-linecap="round" />
    </svg>
  );
}

const list = () => listLocalSnapshots() as Promise<LocalSnapshot[]>;

function StatPanels({ usage, reclaimable, managed }: { usage: DiskUsage | null; reclaimable: number; managed: number }) {
  return (
    <div class="snapshots-stats">
      <div class="card snapshots-stat">
        <span class="muted">{t('snapshots.availableFinder', 'Available (Finder)')}</span>
        <strong>{usage ? formatBytes(usage.finder_available) : '—'}</strong>
        <span class="muted small">{usage ? t('snapshots.ofTotal', 'of {{total}}', { total: formatBytes(usage.total) }) : '\u00a0'}</span>
      </div>
      <div class="card snapshots-stat">
        <span class="muted">{t('snapshots.purgeableSpace', 'Purgeable space')}</span>
        <strong>{usage ? formatBytes(usage.purgeable) : '—'}</strong>
        <span class="muted small">{t('snapshots.purgeableSub', 'macOS frees this under disk pressure')}</span>
      </div>
      <div class="card snapshots-stat">
        <span class="muted">{t('snapshots.reclaimableSnapshots', 'Reclaimable snapshots')}</span>
        <strong data-testid="snapshots-reclaimable">{reclaimable}</strong>
        <span class="muted small">
          {managed > 0
            ? t('snapshots.ownedByMacos', '{{count}} owned by macOS', { count: managed })
            : t('snapshots.noneOwnedByMacos', 'none owned by macOS')}
        </span>
      </div>
    </div>
  );
}

function SnapshotRow({ snapshot, disabled, onDelete }: { snapshot: LocalSnapshot; disabled: boolean; onDelete: () => void }) {
  return (
    <li class="snapshot-row" data-testid="snapshot-row">
      <div class="snapshot-text">
        <strong>{snapshotLabel(snapshot)}</strong>
        {snapshot.system_managed && (
          <span class="status-badge" title={t('snapshots.managedByMacosTip', 'Managed by macOS')}>
            {snapshot.kind === 'systemUpdate' ? t('snapshots.systemUpdate', 'System update') : t('snapshots.systemManaged', 'System-managed')}
          </span>
        )}
        <span class="muted small snapshot-name" title={nameTip(snapshot.name)}>
          <DiskName text={snapshot.name} />
        </span>
      </div>
      {snapshot.system_managed ? (
        <span class="muted snapshot-protected" title={t('snapshots.protectedTip', 'macOS owns this snapshot; deleting it can interfere with a pending system update.')}>
          <Icon name="shield-check" size={16} /> {t('snapshots.protected', 'Protected by macOS — safe to leave')}
        </span>
      ) : (
        <button type="button" class="btn danger" disabled={disabled} onClick={onDelete}>
          {t('snapshots.delete', 'Delete')}
        </button>
      )}
    </li>
  );
}

export function SnapshotsView({ runner: shellRunner }: { runner?: ScanRunner<LocalSnapshot[]> }) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<LocalSnapshot[]>('snapshots'), [shellRunner]);
  const listing = runner.scanning.value;
  const snapshots = runner.result.value;
  const [usage, setUsage] = useState<DiskUsage | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useDiskUsage(setUsage, 0);

  const shownError = error ?? runner.error.value;
  const busy = listing || deleting;
  const refresh = () => {
    diskUsageStore.refreshIfStale();
    setError(null);
    void runner.run(() => list());
  };
  useEffect(() => {
    if (runner.result.value === null && !runner.scanning.value) void runner.run(() => list());
  }, [runner]);

  const remove = async (snapshot: LocalSnapshot) => {
    const date = confirmationDate(snapshot);
    const confirmed = await askConfirm({
      title: t('snapshots.confirmTitle', 'Delete this local snapshot?'),
      tone: 'danger',
      confirmLabel: t('snapshots.deleteSnapshot', 'Delete Snapshot'),
      cancelLabel: t('snapshots.cancel', 'Cancel'),
      message: (
        <>
          <p>
            <RichText
              k="snapshots.confirmBody1"
              def="An APFS <s>local Time Machine snapshot</s> is a periodic, point-in-time copy that macOS keeps on <s>this disk</s> between full Time Machine backups. Its space is usually “purgeable” — macOS reclaims it automatically when the disk gets full."
              tags={bold}
            />
          </p>
          <p>
            <RichText
              k="snapshots.confirmBody2"
              def="Deleting <s>{{date}}</s> frees that space immediately, but you will <s>lose the ability to restore files from this point in time</s> via Enter Time Machine. It does <s>not</s> affect Time Machine backups stored on an external or network drive."
              params={{ date }}
              tags={bold}
            />
          </p>
        </>
      ),
    });
    if (!confirmed) return;
    setDeleting(true);
    setError(null);
    try {
      await deleteLocalSnapshot(snapshot.date);
      runner.setResult(await list());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setDeleting(false);
    }
  };

  const counts = snapshotCounts(snapshots ?? []);
  let subtitle = t('snapshots.subtitle', 'APFS local Time Machine snapshots occupying purgeable disk space.');
  if (snapshots !== null) {
    subtitle = t('snapshots.subtitleCount', counts.total === 1 ? '{{count}} snapshot on this disk' : '{{count}} snapshots on this disk', { count: counts.total });
    if (counts.managed > 0)
      subtitle += t('snapshots.subtitleBreakdown', ' · {{reclaimable}} reclaimable, {{managed}} system-managed', { reclaimable: counts.reclaimable, managed: counts.managed });
  }
  const banner = shownError && (
    <p class="banner banner-error" role="alert">
      {shownError}
    </p>
  );

  let body;
  if (snapshots === null && listing) {
    body = <ScanProgressBlock label={t('snapshots.listing', 'Listing local snapshots…')} elapsedMs={runner.elapsedMs.value} showEta={false} />;
  } else if (snapshots !== null && snapshots.length === 0) {
    body = (
      <EmptyState
        variant="all-clear"
        illustration={<DiskReclaimedArt />}
        title={t('snapshots.nothingTitle', 'Nothing to Reclaim')}
        body={t('snapshots.nothingBody', 'No local snapshots — nothing trapped in purgeable space right now.')}
        action={banner || undefined}
      />
    );
  } else if (snapshots !== null || shownError) {
    const rows = snapshots ?? [];
    body = (
      <>
        <StatPanels usage={usage} reclaimable={counts.reclaimable} managed={counts.managed} />
        <p class="muted snapshots-desc">
          {t('snapshots.desc', 'APFS local snapshots occupy “purgeable” space that macOS reclaims automatically under disk pressure. macOS does not report an individual byte size per snapshot, so no per-snapshot size is shown here.')}
          {counts.managed > 0 && (
            <>
              {' '}
              <RichText
                k="snapshots.descManaged"
                def="<s>System-managed</s> snapshots (e.g. those macOS keeps for a pending OS update) are shown for transparency but can’t be removed — macOS owns them, so they’re left untouched."
                tags={bold}
              />
            </>
          )}
        </p>
        {banner}
        <h2 class="snapshots-list-head">
          {t('snapshots.listHead', 'Snapshots')} <span class="muted">{rows.length}</span>
        </h2>
        <ul class="card snapshots-list">
          {rows.map((snapshot) => (
            <SnapshotRow key={snapshot.name} snapshot={snapshot} disabled={busy} onDelete={() => void remove(snapshot)} />
          ))}
        </ul>
      </>
    );
  }

  return (
    <div class="view snapshots-view" data-testid="snapshots-view">
      <PageHeader
        title={t('snapshots.title', 'Local Snapshots')}
        subtitle={subtitle}
        actions={
          <button type="button" class="btn primary" data-scan-action disabled={busy} onClick={refresh}>
            {listing ? t('snapshots.refreshing', 'Refreshing…') : t('snapshots.refresh', 'Refresh')}
          </button>
        }
      />
      {body}
    </div>
  );
}
