// Largest Items: the biggest files and folders under a target as one sortable table, from a
// tree scan. Read-only until the user asks for a removal, which goes through a dry-run preview.
// A selected folder takes the selected rows inside it along, so they are counted and sent once.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { deleteLargeFiles, deleteLargeFilesDryRun, revealInFinder, scanLargestItems } from '../shared/commands/wrappers';
import { pickFolder } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { fileCategoryColors, fileCategoryLabels, formatBytes, formatDate, type FileCategory } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState } from '../shared/blocks/EmptyState';
import { ScanCta, ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { ScanProgress, ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { FileTable } from '../shared/lists/FileTable';
import { SortControls } from '../shared/lists/SortControls';
import { activeField, orderList, sortState, sumPositive, type SortField } from '../shared/lists/sorting';
import { dryRunPreview } from '../shared/dialogs/dryRunPreview';
import { TrashPreview } from '../shared/dialogs/TrashPreviewDialog';
import { createCleanupQueue } from '../shared/queue/cleanupQueue';
import { ItemActions } from '../shared/queue/ItemActions';
import type { ContextMenuState } from '../shared/queue/ItemContextMenu';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { ScanRunner } from '../shared/scan/scanRunner';
import { Icon } from '../shared/theme/icons';
import { selectAll, selectAllState } from '../large/largeFilesModel';
import { afterRemoval, displayedRows, effectiveSelection, SCAN_LIMIT, SHOW_COUNTS, type FileItem, type ItemType } from './largestModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { badgeTracker } from '../badges/badgeTracker';
import './largest.css';

export interface LargestItemsViewProps {
  runner?: ScanRunner<FileItem[]>;
}

const PRESETS = ['/', '~'] as const;

function KindBadge({ category }: { category: FileCategory }) {
  const colour = fileCategoryColors[category] ?? fileCategoryColors.other;
  return (
    <span class="largest-kind">
      <span class="largest-swatch" style={{ background: colour }} aria-hidden="true" />
      {fileCategoryLabels[category] ?? fileCategoryLabels.other}
    </span>
  );
}

export function LargestItemsView({ runner: shellRunner }: LargestItemsViewProps) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<FileItem[]>('largest_items'), [shellRunner]);
  const queue = useMemo(() => createCleanupQueue(), []);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const [target, setTarget] = useState<string>('/');
  const [showCount, setShowCount] = useState<number>(500);
  const [type, setType] = useState<ItemType>('all');
  const [selection, setSelection] = useState<Record<string, boolean>>({});
  const [pending, setPending] = useState<FileItem[]>([]);
  const [cleaning, setCleaning] = useState(false);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const [preview, previewControl] = dryRunPreview((paths) => deleteLargeFilesDryRun(paths));
  const setError = (message: string | null) => runner.setError(message);
  const error = runner.error.value;

  const fields: SortField<FileItem>[] = [
    { key: 'name', label: t('largest.colName', 'Name'), get: (r) => r.name, defaultDir: 'asc' },
    { key: 'kind', label: t('largest.colKind', 'Kind'), get: (r) => r.category, defaultDir: 'asc' },
    { key: 'size', label: t('largest.colSize', 'Size'), get: (r) => r.size, defaultDir: 'desc' },
    { key: 'modified', label: t('largest.colModified', 'Last Modified'), get: (r) => r.modified, defaultDir: 'desc' },
  ];
  // The table opens sorted by size, although Name is the first field; every field it comes to
  // sort by, that first one included, counts towards the sorting badge.
  const sort = sortState(fields, 'size');
  useEffect(() => void badgeTracker.onSortField(sort.activeKey), [sort.activeKey]);
  const displayed = displayedRows(result ?? [], showCount, type);
  const rows = orderList(displayed, activeField(fields, sort.activeKey), sort.dir, sort.query, (r) => r.name);
  const chosen = effectiveSelection(rows, selection);
  const chosenSize = sumPositive(chosen, (r) => r.size);
  const busy = scanning || cleaning || preview.loading;
  const presetActive = PRESETS.some((p) => p === target);

  const startScan = () =>
    void runner.run((scanId) => scanLargestItems(target, SCAN_LIMIT, scanId) as Promise<FileItem[]>, () => setSelection({}));

  const chooseFolder = async () => {
    try {
      const folder = await pickFolder();
      if (folder) setTarget(folder);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const openPreview = (rowsToRemove: FileItem[]) => {
    if (rowsToRemove.length === 0) return;
    setPending(rowsToRemove);
    setError(null);
    previewControl.show(rowsToRemove.map((r) => r.path));
  };

  const cancelPreview = () => {
    previewControl.close();
    setPending([]);
  };

  const confirm = async () => {
    const removed = pending;
    const freed = preview.preview?.total_bytes ?? 0;
    previewControl.close();
    setCleaning(true);
    setError(null);
    try {
      await deleteLargeFiles(removed.map((r) => r.path));
      announceCleaned(freed);
      for (const r of removed) queue.remove(r.path);
      runner.setResult(afterRemoval(runner.result.value ?? [], removed));
      setSelection({});
    } catch (failure) {
      const message = failureText(failure);
      await runner.run((scanId) => scanLargestItems(target, SCAN_LIMIT, scanId) as Promise<FileItem[]>, () => setSelection({}));
      setError(message);
    } finally {
      setCleaning(false);
      setPending([]);
    }
  };

  const progressProps = {
    label: t('largest.findingLargest', 'Finding the largest items…'),
    elapsedMs: runner.elapsedMs.value,
    showEta: false,
    onCancel: () => runner.cancel(),
  };

  const introCards: ScanPreviewCard[] = [
    { icon: 'file', name: t('largest.catFiles', 'Biggest Files'), desc: t('largest.catFilesDesc', 'Single files taking the most space') },
    { icon: 'folder', name: t('largest.catFolders', 'Biggest Folders'), desc: t('largest.catFoldersDesc', 'Folders ranked by their total size') },
    { icon: 'list', name: t('largest.catSortable', 'One Sortable Table'), desc: t('largest.catSortableDesc', 'Sort by size, kind or last modified') },
  ];

  const tableState = selectAllState(rows, selection);
  let body;
  if (!result)
    body = (
      <ScanIntro
        icon="folder"
        title={t('largest.emptyPickTitle', 'Pick a Target and Scan')}
        body={
          <RichText
            k="largest.emptyPickBody"
            def="Lists the biggest files <em>and</em> folders across a scan as a single sortable table — a fast way to find your space hogs without the visual treemap. Pick a target and Scan; scanning the whole Mac can take a few seconds."
            tags={{ em: 'em' }}
          />
        }
        cta={<ScanCta label={t('common.scan', 'Scan')} onClick={startScan} disabled={busy} testId="largest-hero-scan" />}
        scanning={scanning}
        progress={<ScanProgress {...progressProps} />}
        previewLabel={t('largest.previewLabel', "What you'll see")}
        previews={introCards}
        footer={t('largest.previewFoot', 'Read-only — scanning never changes or removes anything.')}
      />
    );
  else if (scanning) body = <ScanProgressBlock {...progressProps} />;
  else if (result.length === 0)
    body = <EmptyState variant="no-results" title={t('largest.emptyNothingTitle', 'Nothing Found')} body={t('largest.emptyNothingBody', 'No items were returned for this scan target.')} />;
  else if (rows.length === 0)
    body = (
      <EmptyState
        variant="no-matches"
        title={t('largest.emptyNoMatchTitle', 'No Matches')}
        body={
          type === 'files'
            ? t('largest.noMatchFiles', 'No files match the current filters.')
            : type === 'folders'
              ? t('largest.noMatchFolders', 'No folders match the current filters.')
              : t('largest.noMatchItems', 'No items match the current filters.')
        }
      />
    );
  else
    body = (
      <FileTable
        testId="largest-table"
        rows={rows}
        rowKey={(r) => r.path}
        header={
          <TriCheckbox state={tableState} aria-label={t('common.selectAll', 'Select all')} disabled={busy} onChange={() => setSelection(selectAll(rows, tableState !== 'all'))} />
        }
        columns={[
          {
            key: 'name',
            label: t('largest.colName', 'Name'),
            sortTip: t('largest.sortByName', 'Sort by name'),
            cell: (r) => (
              <span class="largest-name" title={nameTip(r.path)}>
                <Icon name={r.is_dir ? 'folder' : 'file'} size={14} /> <DiskName text={r.name} />
              </span>
            ),
          },
          { key: 'kind', label: t('largest.colKind', 'Kind'), sortTip: t('largest.sortByKind', 'Sort by kind'), cell: (r) => <KindBadge category={r.category} /> },
          { key: 'size', label: t('largest.colSize', 'Size'), sortTip: t('largest.sortBySize', 'Sort by size'), cell: (r) => formatBytes(r.size) },
          {
            key: 'modified',
            label: t('largest.colModified', 'Last Modified'),
            sortTip: t('largest.sortByModified', 'Sort by last modified'),
            cell: (r) => (r.modified === null ? '—' : formatDate(r.modified)),
          },
          {
            key: 'actions',
            label: t('largest.actions', 'Actions'),
            cell: (r) => (
              <button
                type="button"
                class="btn small"
                title={t('largest.revealTip', 'Reveal in Finder')}
                onClick={(event) => {
                  event.stopPropagation();
                  revealInFinder(r.path).catch(() => {});
                }}
              >
                {t('largest.reveal', 'Reveal')}
              </button>
            ),
          },
        ]}
        isSelected={(r) => selection[r.path] === true}
        onToggle={(r) => setSelection({ ...selection, [r.path]: selection[r.path] !== true })}
        selectLabel={(r) => t('similar.selectFile', 'Select {{name}}', { name: wireDisplayText(r.name) })}
        noun={t('largest.nounItems', 'items')}
        disabled={busy}
        sort={sort}
        onContextMenu={(r, x, y) => setMenu({ node: { path: r.path, name: r.name, size: r.size, is_dir: r.is_dir }, x, y })}
      />
    );

  return (
    <div class="view largest-view">
      <PageHeader
        title={t('largest.title', 'Largest Items')}
        subtitle={t('largest.subtitle', 'Find the biggest files and folders on your Mac')}
        actions={
          <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('largest.scanning', 'Scanning…')} disabled={scanning} onClick={startScan} testId="largest-scan" />
        }
      />
      <div class="largest-filters">
        <div class="largest-filter">
          <span class="largest-filter-label">{t('largest.filterScan', 'Scan')}</span>
          <SegmentedControl>
            <button type="button" class={target === '/' ? 'active' : undefined} disabled={scanning} onClick={() => setTarget('/')}>
              {t('largest.targetWholeMac', 'Whole Mac')}
            </button>
            <button type="button" class={target === '~' ? 'active' : undefined} disabled={scanning} onClick={() => setTarget('~')} data-testid="largest-target-home">
              {t('largest.targetHome', 'Home')}
            </button>
            <button
              type="button"
              class={presetActive ? undefined : 'active'}
              disabled={scanning}
              title={presetActive ? t('largest.pickFolderTip', 'Pick a folder to scan') : nameTip(target)}
              onClick={() => void chooseFolder()}
              data-testid="largest-choose-folder"
            >
              {t('largest.chooseFolder', 'Choose Folder…')}
            </button>
          </SegmentedControl>
        </div>
        <div class="largest-filter">
          <span class="largest-filter-label">{t('largest.filterShow', 'Show')}</span>
          <SegmentedControl>
            {SHOW_COUNTS.map((count) => (
              <button type="button" class={count === showCount ? 'active' : undefined} disabled={scanning} onClick={() => setShowCount(count)}>
                {t('largest.top', 'Top {{count}}', { count })}
              </button>
            ))}
          </SegmentedControl>
        </div>
        <div class="largest-filter">
          <span class="largest-filter-label">{t('largest.filterType', 'Type')}</span>
          <SegmentedControl>
            {(['all', 'files', 'folders'] as const).map((kind) => (
              <button type="button" class={kind === type ? 'active' : undefined} disabled={scanning} onClick={() => setType(kind)} data-testid={`largest-type-${kind}`}>
                {kind === 'all' ? t('largest.kindBoth', 'Both') : kind === 'files' ? t('largest.kindFiles', 'Files') : t('largest.kindFolders', 'Folders')}
              </button>
            ))}
          </SegmentedControl>
        </div>
      </div>
      {!presetActive && <p class="muted largest-target">{t('largest.target', 'Target: {{path}}', { path: wireDisplayText(target) })}</p>}
      <ErrorBanner testId="largest-error">{error}</ErrorBanner>
      {result && result.length > 0 && !scanning && (
        <SortControls fields={fields} state={sort} filterPlaceholder={t('largest.filterByName', 'Filter by name…')} disabled={busy} />
      )}
      {body}
      {result && result.length > 0 && (
        <SelectionFooter
          count={chosen.length}
          bytes={chosenSize}
          selectedLabel={t('large.selected', 'selected')}
          summaryTestId="largest-selected"
          actionLabel={cleaning ? t('large.movingToTrash', 'Moving to Trash…') : t('large.moveToTrashWithSize', 'Move to Trash ({{size}})', { size: formatBytes(chosenSize) })}
          actionTestId="largest-trash"
          disabled={busy || chosen.length === 0}
          onAction={() => openPreview(chosen)}
        />
      )}
      <TrashPreview
        title={t('large.previewTitle', 'Preview Files Before Moving to Trash')}
        state={preview}
        onRetry={previewControl.retry}
        onCancel={cancelPreview}
        onConfirm={confirm}
      />
      <ItemActions
        queue={queue}
        menu={menu}
        onCloseMenu={() => setMenu(null)}
        trash={(path) => {
          // A folder or file here goes through the same dry-run preview as a selection.
          setMenu(null);
          const row = (result ?? []).find((r) => r.path === path);
          if (row) openPreview([row]);
        }}
        onQueueDeleted={startScan}
        onError={setError}
      />
    </div>
  );
}
