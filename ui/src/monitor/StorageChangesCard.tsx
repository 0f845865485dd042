// "Storage Changes": what grew and what shrank on the startup disk between its two newest full
// scans, or why there is nothing to compare yet.

import { useEffect, useState } from 'preact/hooks';
import { getStorageChanges, revealInFinder } from '../shared/commands/wrappers';
import { formatBytes } from '../shared/commands/format';
import { currentLanguage, t } from '../shared/i18n/i18n';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { DiskName } from '../shared/names/diskNames';

export interface StorageChange {
  path: string;
  name: string;
  previous_size: number;
  current_size: number;
  delta_bytes: number;
  change_type: 'new' | 'grew' | 'reduced' | 'deleted';
  is_dir: boolean;
}

export interface StorageChanges {
  status: string;
  previous_used: number | null;
  current_used: number | null;
  net_delta_bytes: number | null;
  previous_scan_timestamp: number | null;
  current_scan_timestamp: number | null;
  grown: StorageChange[];
  reduced: StorageChange[];
}

type Side = 'grown' | 'reduced';

// A signed decimal size: "+" or "−" before it, none for 0.
export const signedSize = (bytes: number) => (bytes === 0 ? formatBytes(0) : `${bytes > 0 ? '+' : '−'}${formatBytes(Math.abs(bytes))}`);

// The side shown first: Reduced when the disk shrank and something did, else Grew when something
// grew, else Reduced.
export const firstSide = (c: StorageChanges): Side =>
  (c.net_delta_bytes ?? 0) < 0 && c.reduced.length > 0 ? 'reduced' : c.grown.length > 0 ? 'grown' : 'reduced';

const sizeChange = (before: number, after: number) =>
  t('monitor.sizeChange', '{{before}} → {{after}}', { before: formatBytes(before), after: formatBytes(after) });

const dateText = (ms: number) =>
  new Intl.DateTimeFormat(currentLanguage.value, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(ms));

function ChangeRow({ item, onOpenInDiskMap, onRevealFailed }: { item: StorageChange; onOpenInDiskMap: (path: string) => void; onRevealFailed: () => void }) {
  const deleted = item.change_type === 'deleted';
  return (
    <li class="storage-change">
      <div>
        <strong><DiskName text={item.name} /></strong> <span class="muted small"><DiskName text={item.path} /></span>
      </div>
      <span>{signedSize(item.delta_bytes)}</span>
      {item.change_type === 'new' || deleted ? (
        <span class="status-badge">{deleted ? t('monitor.deleted', 'Deleted') : t('monitor.new', 'New')}</span>
      ) : (
        <span class="muted">{sizeChange(item.previous_size, item.current_size)}</span>
      )}
      <button type="button" class="btn small" disabled={deleted} title={deleted ? t('monitor.itemGone', 'This item no longer exists') : undefined}
        onClick={() => revealInFinder(item.path).catch(onRevealFailed)}>
        {t('common.openInFinder', 'Reveal in Finder')}
      </button>
      {item.is_dir && !deleted && (
        <button type="button" class="btn small" onClick={() => onOpenInDiskMap(item.path)}>{t('monitor.showInDiskMap', 'Show in Disk Map')}</button>
      )}
    </li>
  );
}

export function StorageChangesCard({ onScanMac, onOpenInDiskMap }: { onScanMac: () => void; onOpenInDiskMap: (path: string) => void }) {
  const [changes, setChanges] = useState<StorageChanges | 'failed' | null>(null);
  const [side, setSide] = useState<Side>('grown');
  const [revealFailed, setRevealFailed] = useState(false);
  useEffect(() => {
    getStorageChanges('/')
      .then((reply) => {
        setChanges(reply as StorageChanges);
        setSide(firstSide(reply as StorageChanges));
      })
      .catch(() => setChanges('failed'));
  }, []);

  const scanButton = <button type="button" class="btn primary" onClick={onScanMac}>{t('monitor.scanMac', 'Scan Mac')}</button>;
  let body;
  if (changes === null) body = <p class="muted">{t('common.loading', 'Loading…')}</p>;
  else if (changes === 'failed') body = <p class="muted">{t('monitor.savedScansFailed', 'Couldn’t read saved scans.')}</p>;
  else if (changes.status === 'no_baseline' && changes.current_scan_timestamp !== null)
    body = (
      <>
        <h3>{t('monitor.baselineSaved', 'Baseline saved')}</h3>
        <p class="muted">
          {t('monitor.baselineBody', 'The scan from {{date}} is saved as the baseline. Your next full Mac scan will show what grew or reduced.', { date: dateText(changes.current_scan_timestamp) })}
        </p>
        {scanButton}
      </>
    );
  else if (changes.status !== 'ready')
    body = (
      <>
        <h3>{t('monitor.noFullScan', 'No full scan yet')}</h3>
        <p class="muted">{t('monitor.noFullScanBody', 'Scan your whole Mac in Disk Map. That scan is saved as the baseline, and the next one will show what grew or reduced.')}</p>
        {scanButton}
      </>
    );
  else {
    const items = side === 'grown' ? changes.grown : changes.reduced;
    body = (
      <>
        <strong class="reading-value">{sizeChange(changes.previous_used ?? 0, changes.current_used ?? 0)}</strong>
        <span>{signedSize(changes.net_delta_bytes ?? 0)}</span>
        {changes.previous_scan_timestamp !== null && (
          <span class="muted">{t('monitor.sinceScan', 'Since the scan on {{date}}', { date: dateText(changes.previous_scan_timestamp) })}</span>
        )}
        {changes.grown.length === 0 && changes.reduced.length === 0 ? (
          <p class="muted">{t('monitor.noStorageChanges', 'No major storage changes since your last scan.')}</p>
        ) : (
          <>
            <SegmentedControl role="group">
              <button type="button" aria-pressed={side === 'grown'} class={side === 'grown' ? 'active' : ''} onClick={() => setSide('grown')}>
                {t('monitor.grew', 'Grew ({{count}})', { count: changes.grown.length })}
              </button>
              <button type="button" aria-pressed={side === 'reduced'} class={side === 'reduced' ? 'active' : ''} onClick={() => setSide('reduced')}>
                {t('monitor.reduced', 'Reduced ({{count}})', { count: changes.reduced.length })}
              </button>
            </SegmentedControl>
            {items.length === 0 ? (
              <p class="muted">{side === 'grown' ? t('monitor.nothingGrew', 'Nothing grew by 10 MB or more.') : t('monitor.nothingReduced', 'Nothing reduced by 10 MB or more.')}</p>
            ) : (
              <ul class="ranked-list">
                {items.map((item) => <ChangeRow key={item.path} item={item} onOpenInDiskMap={onOpenInDiskMap} onRevealFailed={() => setRevealFailed(true)} />)}
              </ul>
            )}
          </>
        )}
        {revealFailed && <p class="banner banner-error">{t('monitor.revealFailed', 'Couldn’t show this item in Finder.')}</p>}
        <p class="muted small">
          {t('monitor.storageNote', 'A folder shows only the change not already listed for items inside it. Used space also includes macOS snapshots and system files that a scan can’t list.')}
        </p>
      </>
    );
  }
  return (
    <section class="monitor-card" data-testid="storage-changes">
      <h2>{t('monitor.storageChanges', 'Storage Changes')}</h2>
      {body}
    </section>
  );
}
