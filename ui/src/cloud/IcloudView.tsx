// iCloud Drive Cleanup: the files of iCloud Drive that are downloaded here, and the removal of
// their local copies (they stay in iCloud and come back when opened). The other mode shows the
// whole of iCloud Drive with its largest files. The scan's result lives in the shell's runner.

import './cloud.css';
import type { Ref } from 'preact';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { evictIcloudPaths, icloudSummary, scanIcloudEvictable } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { confirmText, DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { ActionNote } from '../shared/blocks/ActionNote';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ScanCta, ScanIntro } from '../shared/blocks/ScanIntro';
import { ScanProgress, ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { SortControls } from '../shared/lists/SortControls';
import { ShowAllButton, ShowAllDock } from '../shared/lists/ShowAllButton';
import { collapseItems } from '../shared/lists/collapsibleList';
import { fittingRowCount } from '../shared/lists/fittingRowCount';
import { orderList, activeField, sortState, sumPositive, type SortField } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { ItemContextMenu, type ContextMenuState } from '../shared/queue/ItemContextMenu';
import { revealItem } from '../shared/queue/revealItem';
import { ScanRunner } from '../shared/scan/scanRunner';
import { reclaimEstimates } from '../shared/scan/reclaimEstimates';
import { CloudFilesTable, SizeViewSwitch } from './CloudBlocks';
import {
  bySizeDescending, rootFileCount, rootIsPartial, selectedFiles, selectionState, withAll,
  type CloudRoot, type EvictableFile, type EvictReply, type Selection, type SizeView,
} from './cloudModel';

type Summary = { state: 'idle' | 'loading' | 'none' | 'failed' } | { state: 'loaded'; root: CloudRoot };


const scanEvictable = async (scanId: string | null) => bySizeDescending((await scanIcloudEvictable(scanId)) as EvictableFile[]);

const ESTIMATE_IDS = ['icloud'];

// The dialog's question: one file from the item menu, or the selection.
function EvictMessage({ files }: { files: { name: string | null; count: number; bytes: number } }) {
  const amount = formatBytes(files.bytes);
  const step = (key: string, def: string) => (
    <li>
      <RichText k={`cloud.${key}`} def={def} />
    </li>
  );
  return (
    <>
      <p>
        {files.name !== null ? (
          <RichText k="cloud.evictSubtitleFile" def="This removes the downloaded copy of <s>{{name}}</s> from this Mac, freeing about <a>{{amount}}</a> of local space." params={{ name: confirmText(files.name), amount }} tags={{ s: 'strong', a: 'strong' }} />
        ) : (
          <RichText
            k="cloud.evictSubtitleBatch"
            def={files.count === 1 ? 'This removes the downloaded copy of {{count}} file from this Mac, freeing about <a>{{amount}}</a> of local space.' : 'This removes the downloaded copies of {{count}} files from this Mac, freeing about <a>{{amount}}</a> of local space.'}
            params={{ count: files.count, amount }}
            tags={{ s: 'strong', a: 'strong' }}
          />
        )}
      </p>
      <ul class="evict-steps">
        {step('evictStayStep', 'The file <s>stays in iCloud</s> — nothing is deleted.')}
        {step('evictRedownloadStep', 'It becomes a placeholder locally and <s>re-downloads automatically</s> the next time you open it.')}
        {step('evictReversibleStep', 'Fully reversible — this only changes where the file is stored.')}
      </ul>
    </>
  );
}

function summaryNote(summary: Summary) {
  if (summary.state === 'idle' || summary.state === 'loading') return t('cloud.measuring', 'Measuring iCloud Drive…');
  if (summary.state === 'failed') return t('cloud.summaryUnavailable', 'Couldn’t measure iCloud Drive. Select Refresh to try again.');
  if (summary.state !== 'loaded') return t('cloud.icloudOff', 'iCloud Drive is turned off on this Mac.');
  const root = summary.root;
  return t(
    'cloud.cloudSummary',
    'iCloud Drive holds {{total}} in total. {{local}} of it is downloaded on this Mac ({{localFiles}} files); {{onlineFiles}} files are online-only and use no local space. Largest files in iCloud are listed below; switch to "On this Mac" to free downloaded copies.',
    { total: formatBytes(root.logical_bytes), local: formatBytes(root.local_bytes), localFiles: formatNumber(root.local_files), onlineFiles: formatNumber(root.online_only_files) },
  );
}

// The outcome texts of one eviction: an error for the files that stayed, a note for the rest.
export function evictOutcome(reply: EvictReply): { error: string | null; note: string | null } {
  const { failed, succeeded } = reply;
  return {
    error:
      failed > 0
        ? t('cloud.evictPartialFailure', failed === 1 ? '{{count}} file could not be removed from this Mac. Check its sync status and try again.' : '{{count}} files could not be removed from this Mac. Check their sync status and try again.', { count: failed })
        : null,
    note:
      succeeded > 0
        ? t('cloud.evictAcceptedNote', succeeded === 1 ? 'Requested removal of {{count}} downloaded copy (up to {{amount}}).' : 'Requested removal of {{count}} downloaded copies (up to {{amount}}).', { count: succeeded, amount: formatBytes(reply.estimated_bytes) })
        : null,
  };
}

function FileTable(props: { files: readonly EvictableFile[]; selection: Selection; busy: boolean; onSelect: (files: readonly EvictableFile[], on: boolean) => void; onMenu: (menu: ContextMenuState) => void }) {
  const { files, selection, busy } = props;
  const [expanded, setExpanded] = useState(false);
  const { containerRef, firstRowRef, limit } = fittingRowCount(files.length);
  const rows = collapseItems(files, limit, expanded);
  const state = selectionState(rows.shown, selection);
  return (
    <div class="cloud-files" ref={containerRef as Ref<HTMLDivElement>}>
      <table class="cloud-table" data-testid="icloud-files">
        <thead>
          <tr>
            <th>
              <TriCheckbox state={state} aria-label={t('common.selectAll', 'Select all')} disabled={busy} onChange={() => props.onSelect(rows.shown, state !== 'all')} />
            </th>
            <th>{t('cloud.colName', 'Name')}</th>
            <th>{t('cloud.colPath', 'Path')}</th>
            <th>{t('cloud.colLocalSize', 'Local size')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.shown.map((file, index) => {
            const on = selection[file.path] === true;
            return (
              <tr
                key={file.path}
                ref={index === 0 ? (firstRowRef as Ref<HTMLTableRowElement>) : undefined}
                class={on ? 'tm-row-selected' : undefined}
                data-testid="icloud-file"
                data-path={file.path}
                onClick={() => !busy && props.onSelect([file], !on)}
                onContextMenu={(event) => {
                  event.preventDefault();
                  props.onMenu({ node: { path: file.path, name: file.name, size: file.size, is_dir: false }, x: event.clientX, y: event.clientY });
                }}
              >
                <td>
                  <input type="checkbox" checked={on} disabled={busy} aria-label={t('cloud.selectItem', 'Select {{name}}', { name: wireDisplayText(file.name) })} onClick={(event) => event.stopPropagation()} onChange={() => props.onSelect([file], !on)} />
                </td>
                <td class="cloud-name"><DiskName text={file.name} /></td>
                <td class="muted cloud-path" title={nameTip(file.path)}>
                  <DiskName text={file.path} />
                </td>
                <td>{formatBytes(file.size)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {rows.collapsible && <ShowAllButton expanded={expanded} hiddenCount={rows.hiddenCount} totalCount={files.length} noun={t('cloud.nounFiles', 'files')} onToggle={() => setExpanded(!expanded)} />}
    </div>
  );
}

export function IcloudView({ runner: shellRunner }: { runner?: ScanRunner<EvictableFile[]> }) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<EvictableFile[]>('icloud'), [shellRunner]);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [view, setView] = useState<SizeView>('local');
  const [summary, setSummary] = useState<Summary>({ state: 'idle' });
  const [selection, setSelection] = useState<Selection>({});
  const [removing, setRemoving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const sortFields: SortField<EvictableFile>[] = [
    { key: 'name', label: t('cloud.colName', 'Name'), get: (f) => f.name },
    { key: 'size', label: t('cloud.colSize', 'Size'), get: (f) => f.size, defaultDir: 'desc' },
  ];
  const sort = sortState(sortFields);
  const estimates = reclaimEstimates(ESTIMATE_IDS, result === null);
  const files = result ?? [];
  const shown = useMemo(() => orderList(files, activeField(sortFields, sort.activeKey), sort.dir, sort.query, (f) => `${f.name}\n${f.path}`), [files, sort.activeKey, sort.dir, sort.query]);
  const chosen = selectedFiles(files, selection);
  const chosenBytes = sumPositive(chosen, (f) => f.size);
  const busy = scanning || removing;
  const shownError = error ?? scanError;

  useEffect(() => {
    if (view !== 'cloud' || summary.state !== 'idle') return;
    setSummary({ state: 'loading' });
    icloudSummary().then(
      (root) => setSummary(root === null ? { state: 'none' } : { state: 'loaded', root: root as CloudRoot }),
      () => setSummary({ state: 'failed' }),
    );
  }, [view, summary.state]);

  const scan = () => {
    setNote(null);
    setError(null);
    setSummary({ state: 'idle' });
    void runner.run((scanId) => scanEvictable(scanId), () => setSelection({}));
  };

  const evict = async (paths: string[], bytes: number, name: string | null) => {
    const confirmed = await askConfirm({
      title: t('cloud.evictTitle', 'Move to iCloud (evict local copy)?'),
      message: <EvictMessage files={{ name, count: paths.length, bytes }} />,
      confirmLabel: t('cloud.moveToIcloud', 'Move to iCloud'),
    });
    if (!confirmed) return;
    setRemoving(true);
    setError(null);
    setNote(null);
    try {
      const outcome = evictOutcome((await evictIcloudPaths(paths)) as EvictReply);
      setError(outcome.error);
      setNote(outcome.note);
      setSummary({ state: 'idle' });
      runner.setResult(await scanEvictable(null));
      setSelection({});
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setRemoving(false);
    }
  };


  const cloudBody = (
    <div class="cloud-mode" data-testid="icloud-cloud-mode">
      <p class="muted" data-testid="icloud-summary">
        {summaryNote(summary)}
      </p>
      {summary.state === 'loaded' && (
        <>
          {rootIsPartial(summary.root) && (
            <p class="muted">{t('cloud.partialSummary', 'These totals may be incomplete: some folders or files could not be counted without downloading them or accessing restricted locations.')}</p>
          )}
          <CloudFilesTable files={summary.root.largest_cloud} total={rootFileCount(summary.root)} />
        </>
      )}
    </div>
  );

  let localBody;
  if (scanning && result) localBody = <ScanProgressBlock label={t('cloud.scanningLabel', 'Scanning iCloud Drive for downloaded files…')} elapsedMs={runner.elapsedMs.value} />;
  else if (!scanning && scanError && !result) localBody = <ScanFailedState message={scanError} onRetry={scan} />;
  else if (!result)
    localBody = (
      <ScanIntro
        icon="cloud"
        title={t('cloud.emptyScanTitle', 'Scan for Downloaded Files')}
        body={t('cloud.emptyScanBody', 'Free up local space by removing downloaded copies of iCloud Drive files. The files stay in iCloud and re-download when you open them.')}
        cta={<ScanCta label={t('cloud.heroCta', 'Scan Now')} onClick={scan} />}
        scanning={scanning}
        progress={<ScanProgress label={t('cloud.scanningLabel', 'Scanning iCloud Drive for downloaded files…')} elapsedMs={runner.elapsedMs.value} />}
        previewLabel={t('cloud.previewLabel', "WHAT WE'LL LOOK FOR")}
        previews={[
          { icon: 'download', name: t('cloud.prevDownloadedName', 'Downloaded copies'), desc: t('cloud.prevDownloadedDesc', 'iCloud files taking real space locally'), estimate: estimates.map.icloud?.bytes, estimatePending: estimates.pending },
          { icon: 'cloud', name: t('cloud.prevStaysName', 'Stays in iCloud'), desc: t('cloud.prevStaysDesc', 'Your files are never removed from the cloud') },
          { icon: 'refresh', name: t('cloud.prevRedownloadName', 'Re-downloads on open'), desc: t('cloud.prevRedownloadDesc', 'Each file returns the moment you open it') },
        ]}
        footer={t('cloud.emptyScanReassure', 'This action is fully reversible — nothing leaves iCloud, and each file returns the moment you open it again.')}
      />
    );
  else if (files.length === 0) localBody = <EmptyState variant="all-clear" title={t('cloud.nothingTitle', 'Nothing to Remove')} body={t('cloud.nothingBody', 'Nothing to evict — iCloud Drive has no downloaded files taking local space.')} />;
  else if (shown.length === 0) localBody = <EmptyState variant="no-matches" title={t('cloud.noMatchTitle', 'No Matches')} body={t('cloud.noMatchBody', 'No files match the current filter text.')} />;
  else
    localBody = (
      <>
        <ActionNote summary={t('audit.icloudActionNote', 'Remove downloads from this Mac. Your files stay in iCloud.')}>
          {t('cloud.reassure', 'Removing a downloaded copy frees local space only. The file stays in iCloud and re-downloads when you open it.')}
        </ActionNote>
        <FileTable files={shown} selection={selection} busy={busy} onSelect={(list, on) => setSelection(withAll(selection, list, on))} onMenu={setMenu} />
      </>
    );

  return (
    <div class="view icloud-view">
      <PageHeader
        title={t('cloud.title', 'iCloud Drive Cleanup')}
        subtitle={t('cloud.subtitle', 'Remove downloaded copies of iCloud Drive files to free local space')}
        actions={
          <>
            <SizeViewSwitch view={view} onChange={setView} />
            <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('cloud.scanning', 'Scanning…')} disabled={busy} onClick={scan} testId="icloud-scan" />
          </>
        }
      />
      {(result || view === 'cloud') && <ErrorBanner testId="icloud-error">{shownError}</ErrorBanner>}
      {view === 'cloud' && cloudBody}
      <div class="cloud-local" hidden={view !== 'local'}>
        {files.length > 0 && <SortControls fields={sortFields} state={sort} filterPlaceholder={t('cloud.filterByNameOrPath', 'Filter by name or path…')} disabled={busy} />}
        {note && (
          <p class="banner banner-info" data-testid="icloud-note">
            {note}
          </p>
        )}
        {localBody}
      </div>
      <ShowAllDock />
      {result && (
        <SelectionFooter
          count={chosen.length}
          bytes={chosenBytes}
          selectedLabel={t('cloud.selected', 'selected')}
          actionLabel={removing ? t('cloud.removing', 'Removing…') : t('cloud.removeDownloads', 'Remove Downloads ({{amount}})', { amount: formatBytes(chosenBytes) })}
          actionTestId="icloud-evict"
          disabled={busy || chosen.length === 0}
          onAction={() => void evict(chosen.map((f) => f.path), chosenBytes, null)}
        />
      )}
      <ItemContextMenu
        state={menu}
        queued
        onClose={() => setMenu(null)}
        onReveal={(path) => void revealItem(path, setError)}
        onTrash={(path) => {
          const file = files.find((f) => f.path === path);
          if (file) void evict([file.path], file.size, file.name);
        }}
        onAddToQueue={() => {}}
        onError={setError}
      />
    </div>
  );
}
