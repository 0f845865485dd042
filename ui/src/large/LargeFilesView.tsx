// Large & Old Files: big files in the home folders, narrowed by size and age chips without a new
// scan, and moved to the Trash after a confirmation and a dry-run preview. Below the results, a
// separate finder for big folders that a project's .gitignore keeps out of git.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { deleteLargeFiles, deleteLargeFilesDryRun, scanLargeOldFiles } from '../shared/commands/wrappers';
import { newScanId, onLargeFilesProgress } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatDate } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ReclaimHeadline } from '../shared/blocks/ReclaimHeadline';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { ScanCta, ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { ScanProgress, ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { FileTable } from '../shared/lists/FileTable';
import { SortControls } from '../shared/lists/SortControls';
import { sortableList, sumPositive, type SortField } from '../shared/lists/sorting';
import { withoutKey } from '../shared/lists/selection';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { dryRunPreview } from '../shared/dialogs/dryRunPreview';
import { TrashPreview } from '../shared/dialogs/TrashPreviewDialog';
import { createCleanupQueue } from '../shared/queue/cleanupQueue';
import { ItemActions } from '../shared/queue/ItemActions';
import type { ContextMenuState } from '../shared/queue/ItemContextMenu';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { ScanRunner } from '../shared/scan/scanRunner';
import { IgnoredFoldersSection } from './IgnoredFoldersSection';
import {
  AGE_CHIPS, SCAN_MIN_AGE_DAYS, SCAN_MIN_SIZE_MB, SIZE_CHIPS, isRemovable, selectAll, selectAllState, selectedOf, shownFiles, withoutPaths,
  type LargeFile,
} from './largeFilesModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { ShowAllDock } from '../shared/lists/ShowAllButton';
import './large.css';

export interface LargeFilesViewProps {
  runner?: ScanRunner<LargeFile[]>;
}

interface LargeProgress {
  scanned: number;
  elapsed_ms: number;
}

const scan = (scanId: string | null) => scanLargeOldFiles(SCAN_MIN_SIZE_MB, SCAN_MIN_AGE_DAYS, scanId) as Promise<LargeFile[]>;

const sizeChipLabel = (mb: number) =>
  mb === 50 ? t('large.size50', '> 50 MB') : mb === 100 ? t('large.size100', '> 100 MB') : t('large.size1gb', '> 1 GB');
const ageChipLabel = (days: number) =>
  days === 0
    ? t('large.ageAny', 'Any age')
    : days === 90
      ? t('large.age3mo', '> 3 months')
      : days === 180
        ? t('large.age6mo', '> 6 months')
        : t('large.age1yr', '> 1 year');

const readProgress = (payload: unknown): LargeProgress | null => {
  if (typeof payload !== 'object' || payload === null) return null;
  const { scanned, elapsed_ms } = payload as Record<string, unknown>;
  return typeof scanned === 'number' && typeof elapsed_ms === 'number' ? { scanned, elapsed_ms } : null;
};

export function LargeFilesView({ runner: shellRunner }: LargeFilesViewProps) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<LargeFile[]>('large_files'), [shellRunner]);
  const queue = useMemo(() => createCleanupQueue(), []);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [minSizeMb, setMinSizeMb] = useState<number>(SCAN_MIN_SIZE_MB);
  const [minAgeDays, setMinAgeDays] = useState<number>(SCAN_MIN_AGE_DAYS);
  const [selection, setSelection] = useState<Record<string, boolean>>({});
  const [progress, setProgress] = useState<LargeProgress | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const [preview, previewControl] = dryRunPreview((paths) => deleteLargeFilesDryRun(paths));

  useEffect(() => onLargeFilesProgress((payload) => setProgress(readProgress(payload))), []);

  const shown = shownFiles(result ?? [], minSizeMb, minAgeDays);
  const fields: SortField<LargeFile>[] = [
    { key: 'name', label: t('large.sortName', 'Name'), get: (f) => f.name, defaultDir: 'asc' },
    { key: 'size', label: t('large.sortSize', 'Size'), get: (f) => f.size, defaultDir: 'desc' },
    { key: 'date', label: t('large.sortDate', 'Date'), get: (f) => f.modified, defaultDir: 'desc' },
    { key: 'age', label: t('large.sortAge', 'Age'), get: (f) => f.age_days, defaultDir: 'desc' },
  ];
  const list = sortableList(shown, fields, (f) => `${f.name} ${f.path}`);
  const selected = selectedOf(shown, selection);
  const selectedSize = sumPositive(selected, (f) => f.size);
  const busy = scanning || deleting;

  const startScan = () => {
    setProgress(null);
    setError(null);
    void runner
      .run((scanId) => scan(scanId), () => setSelection({}))
      .finally(() => setProgress(null));
  };

  const quietRescan = () => void runner.refresh(() => scan(newScanId()), () => setSelection({}));

  const askRemoval = async () => {
    if (selected.length === 0) return;
    const count = selected.length;
    const confirmed = await askConfirm({
      title: t('large.confirmTitle', count === 1 ? 'Move {{count}} file to Trash?' : 'Move {{count}} files to Trash?', { count }),
      message: (
        <RichText
          k="large.confirmBody"
          def="This frees approximately <s>{{size}}</s>. Files are moved to the system Trash and can be restored until you empty it."
          params={{ size: formatBytes(selectedSize) }}
        />
      ),
      confirmLabel: t('large.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setError(null);
    previewControl.show(selected.map((f) => f.path));
  };

  const removeConfirmed = async () => {
    const paths = preview.requested;
    const freed = preview.preview?.total_bytes ?? 0;
    previewControl.close();
    setDeleting(true);
    setError(null);
    try {
      await deleteLargeFiles(paths);
      announceCleaned(freed);
      // Only what went leaves the result: files the chips hide now stay for when they change back.
      runner.setResult(withoutPaths(runner.result.value ?? [], paths));
      setSelection({});
    } catch (failure) {
      setError(failureText(failure));
      quietRescan();
    } finally {
      setDeleting(false);
    }
  };

  // A file gone to the Trash from the item menu leaves the result and the selection.
  const forgetPath = (path: string) => {
    runner.setResult(withoutPaths(runner.result.value ?? [], [path]));
    setSelection((current) => withoutKey(current, path));
  };

  const progressProps = {
    label: t('large.scanningPanel', 'Scanning your Mac for large & old files…'),
    elapsedMs: runner.elapsedMs.value,
    showEta: false,
    subLabel: progress && progress.scanned > 0 ? t('large.filesScanned', '{{count}} files scanned', { count: progress.scanned }) : undefined,
    onCancel: () => runner.cancel(),
  };

  const introCards: ScanPreviewCard[] = [
    { icon: 'file', name: t('large.catBig', 'Big Files'), desc: t('large.catBigDesc', 'Files above your chosen size threshold') },
    { icon: 'film', name: t('large.catMedia', 'Media & Archives'), desc: t('large.catMediaDesc', 'Videos, disk images, datasets, zips') },
    { icon: 'repeat', name: t('large.catStale', 'Stale Files'), desc: t('large.catStaleDesc', 'Untouched beyond your chosen age') },
    { icon: 'home', name: t('large.catAnywhere', 'Across Your Home'), desc: t('large.catAnywhereDesc', 'Documents, Downloads, Desktop and more') },
  ];

  const headerBox = (
    <TriCheckbox
      state={selectAllState(shown, selection)}
      aria-label={t('common.selectAll', 'Select all')}
      title={t('common.selectAll', 'Select all')}
      disabled={busy}
      onChange={() => setSelection(selectAll(shown, selectAllState(shown, selection) !== 'all'))}
    />
  );

  let body;
  if (!result && scanError && !scanning) body = <ScanFailedState message={scanError} onRetry={startScan} />;
  else if (!result)
    body = (
      <ScanIntro
        icon="file"
        title={t('large.chooseFiltersTitle', 'Choose Filters and Scan')}
        body={t('large.chooseFiltersBody', 'Choose a minimum size and age, then Scan your home folders for space-wasting files.')}
        cta={<ScanCta label={t('large.heroCta', 'Scan Now')} onClick={startScan} disabled={busy} testId="large-hero-scan" />}
        scanning={scanning}
        progress={<ScanProgress {...progressProps} />}
        previewLabel={t('large.previewLabel', "What we'll look for")}
        previews={introCards}
        footer={t('large.previewFoot', 'Nothing is deleted by scanning — you choose what to remove.')}
      />
    );
  else if (scanning) body = <ScanProgressBlock {...progressProps} />;
  else if (shown.length === 0)
    body = (
      <EmptyState
        variant="no-results"
        title={t('large.noMatchingTitle', 'No Matching Files')}
        body={t('large.noMatchingBody', 'No files matched the current size and age filters.')}
        action={
          <button type="button" class="btn" onClick={startScan}>
            {t('common.refresh', 'Refresh')}
          </button>
        }
      />
    );
  else if (list.items.length === 0)
    body = (
      <EmptyState
        variant="no-matches"
        title={t('large.noMatchesTitle', 'No Matches')}
        body={t('large.noMatchesBody', 'No files match the current filter text.')}
        action={
          <button type="button" class="btn" onClick={() => list.setQuery('')}>
            {t('audit.clearSearch', 'Clear Search')}
          </button>
        }
      />
    );
  else
    body = (
      <>
        <ReclaimHeadline
          found
          bytes={sumPositive(shown, (f) => f.size)}
          detail={t('reclaim.largeDetail', 'Only you know which of these you still need. Review them first; anything you move to the Trash stays recoverable until you empty it.')}
        />
        <FileTable
          testId="large-table"
          rows={list.items}
          rowKey={(f) => f.path}
          header={headerBox}
          columns={[
            {
              key: 'name',
              label: t('large.colName', 'Name'),
              cell: (f) => (
                <span class="large-name">
                  <span title={nameTip(f.name)}><DiskName text={f.name} /></span>
                  {!isRemovable(f) && (
                    <span
                      class="badge"
                      data-testid="large-not-removable"
                      title={t('large.notRemovableTip', 'This name is not valid UTF-8, so it is shown with replaced characters and cannot be moved to the Trash from here. Rename it or remove it in your file manager.')}
                    >
                      {t('large.notRemovable', 'Not removable here')}
                    </span>
                  )}
                  <span class="muted large-path" title={nameTip(f.path)}>
                    <DiskName text={f.path} />
                  </span>
                </span>
              ),
            },
            { key: 'size', label: t('large.colSize', 'Size'), cell: (f) => formatBytes(f.size) },
            { key: 'modified', label: t('large.colModified', 'Modified'), cell: (f) => (f.modified === null ? '—' : formatDate(f.modified)) },
            { key: 'age', label: t('large.colAge', 'Age'), cell: (f) => t('large.ageDays', '{{days}}d', { days: f.age_days }) },
          ]}
          isSelected={(f) => selection[f.path] === true}
          onToggle={(f) => {
            if (isRemovable(f)) setSelection({ ...selection, [f.path]: selection[f.path] !== true });
          }}
          selectLabel={(f) => t('similar.selectFile', 'Select {{name}}', { name: wireDisplayText(f.name) })}
          noun={t('large.nounFiles', 'files')}
          disabled={busy}
          onContextMenu={(f, x, y) => {
            if (isRemovable(f)) setMenu({ node: { path: f.path, name: f.name, size: f.size, is_dir: false }, x, y });
          }}
        />
      </>
    );

  const shownError = error ?? (shown.length > 0 ? scanError : null);

  return (
    <div class="view large-view">
      <PageHeader
        title={t('large.title', 'Large & Old Files')}
        subtitle={t('large.subtitle', 'Find space-wasting files by size and age')}
        actions={
          <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('large.scanning', 'Scanning…')} disabled={busy} onClick={startScan} testId="large-scan" />
        }
      />
      <div class="large-filters">
        <div class="large-filter" role="group" aria-label={t('large.sizeLabel', 'Size')}>
          <span class="large-filter-label">{t('large.sizeLabel', 'Size')}</span>
          <SegmentedControl>
            {SIZE_CHIPS.map((mb) => (
              <button type="button" class={mb === minSizeMb ? 'active' : undefined} aria-pressed={mb === minSizeMb} disabled={busy} onClick={() => setMinSizeMb(mb)} data-testid={`large-size-${mb}`}>
                {sizeChipLabel(mb)}
              </button>
            ))}
          </SegmentedControl>
        </div>
        <div class="large-filter" role="group" aria-label={t('large.ageLabel', 'Not modified in')}>
          <span class="large-filter-label">{t('large.ageLabel', 'Not modified in')}</span>
          <SegmentedControl>
            {AGE_CHIPS.map((days) => (
              <button type="button" class={days === minAgeDays ? 'active' : undefined} aria-pressed={days === minAgeDays} disabled={busy} onClick={() => setMinAgeDays(days)} data-testid={`large-age-${days}`}>
                {ageChipLabel(days)}
              </button>
            ))}
          </SegmentedControl>
        </div>
      </div>
      <ErrorBanner testId="large-error">{shownError}</ErrorBanner>
      {shown.length > 0 && !scanning && (
        <SortControls fields={fields} state={list} filterPlaceholder={t('large.filterPlaceholder', 'Filter by name or path…')} disabled={busy} />
      )}
      {body}
      {!scanning && result && <IgnoredFoldersSection />}
      <ShowAllDock />
      {shown.length > 0 && (
        <SelectionFooter
          count={selected.length}
          bytes={selectedSize}
          selectedLabel={t('large.selected', 'selected')}
          summaryTestId="large-selected"
          actionLabel={deleting ? t('large.movingToTrash', 'Moving to Trash…') : t('large.moveToTrashWithSize', 'Move to Trash ({{size}})', { size: formatBytes(selectedSize) })}
          actionTestId="large-trash"
          disabled={busy || selected.length === 0}
          onAction={() => void askRemoval()}
        />
      )}
      <TrashPreview
        title={t('large.previewTitle', 'Preview Files Before Moving to Trash')}
        state={preview}
        onRetry={previewControl.retry}
        onCancel={previewControl.close}
        onConfirm={removeConfirmed}
      />
      <ItemActions
        queue={queue}
        menu={menu}
        onCloseMenu={() => setMenu(null)}
        trash={{ title: t('similar.contextTrashTitle', 'Move to Trash?'), confirmLabel: t('similar.contextTrashConfirm', 'Move to Trash'), onTrashed: forgetPath }}
        onQueueDeleted={quietRescan}
        onError={setError}
      />
    </div>
  );
}
