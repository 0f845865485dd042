// Duplicate Finder: scan chosen folders for byte-identical files or near-identical names, decide
// which copy each group keeps, and move marked copies to the Trash after a confirmation and a dry
// run. The back end refuses to remove the last copy of a group; the view checks the same first.

import type { ComponentChild } from 'preact';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { deleteDuplicates, deleteDuplicatesDryRun } from '../shared/commands/wrappers';
import { pickFolder } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ReclaimHeadline } from '../shared/blocks/ReclaimHeadline';
import { ScanCta, ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { ScanProgress } from '../shared/blocks/ScanProgress';
import { ScanScopeSummary } from '../shared/blocks/ScanScopeSummary';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { SortControls } from '../shared/lists/SortControls';
import { activeField, orderList, sortState } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { askDeleteKeptCopies, tellKeepOneCopy } from '../shared/dialogs/keepCopyDialogs';
import { normalisePreview, type DryRunPreview } from '../shared/dialogs/previewGroups';
import { TrashPreview } from '../shared/dialogs/TrashPreviewDialog';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { ELAPSED_TICK_MS, SCAN_CANCELLED } from '../shared/scan/scanRunner';
import {
  addScanRoot, allCandidates, groupFilterText, groupsLosingEveryCopy, groupSortFields, keptFilesMarked, markedGroupCount, reclaimableOf,
  selectedFiles, setMarks, toggleScanRoot, triState, withoutDeleted, type DisplayGroup, type KeepPolicy, type Marks, type MatchMode,
} from './duplicatesModel';
import { DuplicatesScan, findGroups, type ScanSettings } from './duplicatesScan';
import { DuplicateGroupBlock } from './DuplicateGroupBlock';
import { useRenderedCount } from '../shared/lists/renderedCount';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import './duplicates.css';

const PRESET_FOLDERS: readonly [string, string, string][] = [
  ['/', 'duplicates.dirFullMac', 'Full Mac'],
  ['~/Downloads', 'duplicates.dirDownloads', 'Downloads'],
  ['~/Documents', 'duplicates.dirDocuments', 'Documents'],
  ['~/Pictures', 'duplicates.dirPictures', 'Pictures'],
  ['~/Movies', 'duplicates.dirMovies', 'Movies'],
  ['~/Desktop', 'duplicates.dirDesktop', 'Desktop'],
];

const folderLabel = (path: string): string => {
  const preset = PRESET_FOLDERS.find(([p]) => p === path);
  return preset ? t(preset[1], preset[2]) : path;
};
const lastComponent = (path: string): string => path.replace(/\/+$/, '').split('/').pop() || path;

// The translated refusal for one of `paths`: the back end's last-copy guard said no. The
// message names the path as it reads.
const isLastCopyRefusal = (message: string, paths: readonly string[]): boolean =>
  paths.some(
    (path) =>
      message === wireDisplayText(t('backend.code.refuseLastCopy', "Refusing to delete every copy of '{{path}}': at least one copy must be kept.", { path })),
  );

interface PreviewState {
  open: boolean;
  loading: boolean;
  error: string | null;
  preview: DryRunPreview | null;
}
const closedPreview: PreviewState = { open: false, loading: false, error: null, preview: null };

export function DuplicatesView({ scan: shellScan }: { scan?: DuplicatesScan }) {
  const scan = useMemo(() => shellScan ?? new DuplicatesScan(), [shellScan]);
  const scanning = scan.scanning.value;
  const progress = scan.progress.value;
  const groups = scan.groups.value;
  const unreadFiles = scan.unreadFiles.value;
  const resultMode = scan.resultMode.value;
  const [folders, setFolders] = useState<string[]>(['/']);
  const [customFolders, setCustomFolders] = useState<string[]>([]);
  const [mode, setMode] = useState<MatchMode>('exact');
  const [threshold, setThreshold] = useState(80);
  const [skipDevDirs, setSkipDevDirs] = useState(true);
  const [protectGit, setProtectGit] = useState(true);
  const [policy, setPolicy] = useState<KeepPolicy>('oldest');
  const [marks, setMarksState] = useState<Marks>({});
  const [lastScan, setLastScan] = useState<ScanSettings | null>(null);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [localError, setLocalError] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewState>(closedPreview);
  const [elapsedMs, setElapsedMs] = useState(0);
  const sortFields = groupSortFields({
    reclaimable: t('duplicates.sortReclaimable', 'Reclaimable'),
    size: t('duplicates.sortFileSize', 'File size'),
    copies: t('duplicates.sortCopies', 'Copies'),
    date: t('duplicates.sortDate', 'Date'),
    name: t('duplicates.sortName', 'Name'),
  });
  const sort = sortState(sortFields);
  const error = localError ?? scan.error.value;
  const busy = scanning || deleting;
  const shownGroups = groups ?? [];
  const sorted = useMemo(
    () => orderList(shownGroups, activeField(sortFields, sort.activeKey), sort.dir, sort.query, groupFilterText),
    [shownGroups, sort.activeKey, sort.dir, sort.query],
  );
  const [renderedCount, sentinel] = useRenderedCount(sorted);
  const selected = selectedFiles(shownGroups, marks, protectGit);
  const selectedPaths = selected.map((f) => f.path);
  const reclaimable = selected.reduce((sum, f) => sum + reclaimableOf(f), 0);
  const candidates = allCandidates(shownGroups, policy, protectGit);
  const globalState = triState(candidates, marks, protectGit);

  // The clock starts where the back end's own count is, also when the view mounts mid-scan.
  useEffect(() => {
    if (!scanning) return;
    const start = Date.now() - (scan.progress.peek()?.elapsed_ms ?? 0);
    setElapsedMs(Date.now() - start);
    const timer = setInterval(() => setElapsedMs(Date.now() - start), ELAPSED_TICK_MS);
    return () => clearInterval(timer);
  }, [scanning]);

  const runScan = async () => {
    if (folders.length === 0) {
      setLocalError(t('duplicates.selectAtLeastOne', 'Select at least one folder to scan.'));
      return;
    }
    setLocalError(null);
    const settings: ScanSettings = { mode, paths: [...folders], threshold, skipDevDirs };
    if (await scan.run(settings)) {
      setLastScan(settings);
      setOptionsOpen(false);
      setMarksState({});
    }
  };

  const quietRescan = (settings: ScanSettings) => {
    findGroups({ ...settings, mode: resultMode }, `quiet-${Date.now()}`).then(
      (fresh) => {
        scan.groups.value = fresh.groups;
        scan.unreadFiles.value = fresh.unreadFiles;
        setMarksState({});
      },
      (failure) => {
        const message = failureText(failure);
        if (!message.includes(SCAN_CANCELLED)) setLocalError(message);
      },
    );
  };

  const addFolder = async () => {
    try {
      const chosen = await pickFolder();
      if (chosen === null) return;
      if (!customFolders.includes(chosen) && !folders.includes(chosen)) setCustomFolders([...customFolders, chosen]);
      setFolders((list) => addScanRoot(list, chosen));
    } catch (failure) {
      setLocalError(failureText(failure));
    }
  };

  const moveToTrash = async () => {
    if (groupsLosingEveryCopy(shownGroups, marks, protectGit) > 0) {
      await tellKeepOneCopy();
      return;
    }
    const keptCount = keptFilesMarked(shownGroups, marks, policy, protectGit);
    if (keptCount > 0) {
      const others = selectedPaths.length - keptCount;
      if (!(await askDeleteKeptCopies(keptCount, others))) return;
    }
    const confirmed = await askConfirm({
      title: t('duplicates.confirmTitle', selectedPaths.length === 1 ? 'Move {{count}} duplicate to Trash?' : 'Move {{count}} duplicates to Trash?', { count: selectedPaths.length }),
      message: (
        <p>
          <RichText
            k="duplicates.confirmBody"
            def="This keeps one copy in each group and frees approximately <s>{{size}}</s>. Files are moved to the system Trash and can be restored until you empty it."
            params={{ size: formatBytes(reclaimable) }}
          />
        </p>
      ),
      confirmLabel: t('duplicates.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    const requested = [...selectedPaths];
    setPreview({ open: true, loading: true, error: null, preview: null });
    try {
      const reply = normalisePreview(await deleteDuplicatesDryRun(requested));
      setPreview({ open: true, loading: false, error: null, preview: reply });
    } catch (failure) {
      setPreview(closedPreview);
      setLocalError(failureText(failure));
    }
  };

  const confirmDeletion = async () => {
    const shown = preview.preview;
    setPreview(closedPreview);
    const requested = [...selectedPaths];
    setDeleting(true);
    setLocalError(null);
    try {
      await deleteDuplicates(requested);
      announceCleaned(shown?.total_bytes ?? 0);
      scan.groups.value = withoutDeleted(shownGroups, requested);
      setMarksState({});
    } catch (failure) {
      const message = failureText(failure);
      if (!message.includes(SCAN_CANCELLED)) setLocalError(message);
      if (!isLastCopyRefusal(message, requested) && lastScan) quietRescan(lastScan);
    } finally {
      setDeleting(false);
    }
  };

  const progressLabel =
    mode === 'name' ? t('duplicates.comparingNames', 'Comparing file names…') : (progress?.label ?? t('duplicates.scanningFiles', 'Scanning files…'));
  const hashing = mode === 'exact' && progress?.phase === 'hashing' && progress.total > 0;
  const progressBlock = (
    <ScanProgress
      label={progressLabel}
      elapsedMs={elapsedMs}
      done={hashing ? progress!.done : 0}
      total={hashing ? progress!.total : 0}
      subLabel={hashing && progress!.done < progress!.total ? t('duplicates.filesChecked', '{{done}} / {{total}} files checked', { done: progress!.done, total: progress!.total }) : undefined}
      onCancel={() => scan.cancel()}
    />
  );
  const showOptions = !groups || scanning || optionsOpen;

  const introCards: ScanPreviewCard[] = [
    { icon: 'copy', name: t('duplicates.catExact', 'Exact Copies'), desc: t('duplicates.catExactDesc', 'Byte-for-byte identical files (BLAKE3)') },
    { icon: 'file', name: t('duplicates.catNamed', 'Similar Names'), desc: t('duplicates.catNamedDesc', 'report.pdf · report copy.pdf · report (1).pdf') },
    { icon: 'folder', name: t('duplicates.catFolders', 'Your Folders'), desc: t('duplicates.catFoldersDesc', 'Scans only the folders you select') },
    { icon: 'sparkles', name: t('duplicates.catSafe', 'Skips Build Junk'), desc: t('duplicates.catSafeDesc', 'node_modules, .git, build caches by default') },
  ];

  let body;
  if (scanning || groups === null) {
    if (!scanning && error && groups === null) body = <ScanFailedState message={error} onRetry={() => void runScan()} />;
    else
      body = (
        <ScanIntro
          icon="copy"
          title={t('duplicates.chooseTitle', 'Choose Folders and Scan')}
          body={t('duplicates.heroBody', 'Find duplicate files across your selected folders — byte-for-byte matches or similarly named copies.')}
          cta={<ScanCta label={t('duplicates.heroCta', 'Scan Now')} onClick={() => void runScan()} disabled={busy} />}
          scanning={scanning}
          progress={progressBlock}
          previewLabel={t('duplicates.previewLabel', "What we'll look for")}
          previews={introCards}
          footer={t('duplicates.previewFoot', 'Copies are never auto-selected — you always choose what to remove.')}
        />
      );
  } else if (groups.length === 0) {
    body = (
      <EmptyState
        variant="all-clear"
        title={t('duplicates.noneTitle', 'No Duplicates Found')}
        body={
          resultMode === 'name'
            ? t('duplicates.noneBodyName', 'No files with near-identical names were found. Try lowering the similarity threshold.')
            : t('duplicates.noneBodyExact', 'No byte-identical files were found in the selected folders.')
        }
      />
    );
  } else {
    body = (
      <div class="dup-results">
        <ReclaimHeadline
          bytes={groups.reduce((sum, g) => sum + g.wasted_space, 0)}
          detail={t('reclaim.dupDetail', 'That is the space the extra copies take up. One copy in each group is always kept; the rest can go to the Trash, recoverable until you empty it.')}
        />
        <SortControls
          fields={sortFields}
          state={sort}
          filterPlaceholder={t('duplicates.filterPlaceholder', 'Filter by name or path…')}
          disabled={busy}
          leading={
            <span class="dup-keep-policy">
              <span class="sort-label muted">{t('duplicates.keepLabel', 'Keep')}</span>
              {(['oldest', 'newest'] as const).map((p) => (
                <button
                  type="button"
                  key={p}
                  class={`button${policy === p ? ' active' : ''}`}
                  aria-pressed={policy === p}
                  disabled={busy}
                  onClick={() => {
                    setPolicy(p);
                    setMarksState({});
                  }}
                >
                  {p === 'oldest' ? t('duplicates.oldest', 'Oldest') : t('duplicates.newest', 'Newest')}
                </button>
              ))}
            </span>
          }
        />
        <label class="select-all">
          <TriCheckbox
            state={globalState}
            disabled={busy || candidates.length === 0}
            aria-label={t('duplicates.selectAllEveryGroupAria', 'Select all duplicates in every group')}
            onChange={() => setMarksState(globalState === 'all' ? {} : setMarks({}, candidates, true))}
          />
          {t('duplicates.selectAllDuplicates', 'Select all duplicates')}{' '}
          <span class="muted">
            {t('duplicates.selectAllCount', '({{selected}} / {{total}} selected · KEEP copies always kept)', { selected: selected.length, total: candidates.length })}
          </span>
        </label>
        {sorted.length === 0 ? (
          <EmptyState
            variant="no-matches"
            title={t('duplicates.noMatchesTitle', 'No Matches')}
            body={t('duplicates.noMatchesBody', 'No duplicate groups match the current filter.')}
            action={
              <button type="button" class="button" onClick={() => sort.setQuery('')}>
                {t('audit.clearSearch', 'Clear Search')}
              </button>
            }
          />
        ) : (
          sorted.slice(0, renderedCount).map((group: DisplayGroup) => (
            <DuplicateGroupBlock
              key={group.key}
              group={group}
              policy={policy}
              protectGit={protectGit}
              marks={marks}
              disabled={busy}
              onMark={(files, on) => setMarksState((m) => setMarks(m, files, on))}
              onError={setLocalError}
            />
          ))
        )}
        {renderedCount < sorted.length && <div ref={sentinel} class="dup-more-marker" aria-hidden="true" />}
      </div>
    );
  }

  return (
    <div class="view duplicates-view">
      <PageHeader
        title={t('duplicates.title', 'Duplicate Finder')}
        subtitle={t('duplicates.subtitle', 'Find byte-identical or similarly-named duplicate files')}
        actions={
          <ScanButton hasResult={groups !== null} scanning={scanning} scanningLabel={t('duplicates.scanning', 'Scanning…')} disabled={busy} onClick={() => void runScan()} testId="dup-scan" />
        }
      />
      {groups && !scanning && lastScan && (
        <ScanScopeSummary
          id="dup-options"
          folders={lastScan.paths.map(folderLabel)}
          options={lastScan.mode === 'name' ? t('duplicates.fileName', 'File name') : t('duplicates.exactContent', 'Exact content')}
          expanded={optionsOpen}
          onToggle={() => setOptionsOpen(!optionsOpen)}
        />
      )}
      {showOptions && (
        <Options
          folders={folders}
          customFolders={customFolders}
          mode={mode}
          threshold={threshold}
          skipDevDirs={skipDevDirs}
          protectGit={protectGit}
          scanning={scanning}
          deleting={deleting}
          onToggleFolder={(path) => setFolders((list) => toggleScanRoot(list, path))}
          onAddFolder={() => void addFolder()}
          onMode={setMode}
          onThreshold={setThreshold}
          onSkipDevDirs={setSkipDevDirs}
          onProtectGit={setProtectGit}
        />
      )}
      {(groups !== null || scanning) && <ErrorBanner testId="dup-error">{error}</ErrorBanner>}
      {groups !== null && !scanning && unreadFiles > 0 && (
        <div class="banner banner-info" role="status" data-testid="dup-unread">
          {t(
            'duplicates.unreadFiles',
            unreadFiles === 1
              ? '{{count}} file could not be read, so copies of it may be missing from this list.'
              : '{{count}} files could not be read, so copies of them may be missing from this list.',
            { count: unreadFiles },
          )}
        </div>
      )}
      {body}
      {groups && groups.length > 0 && !scanning && (
        <SelectionFooter
          count={selected.length}
          bytes={reclaimable}
          selectedLabel={t('duplicates.selected', 'selected')}
          extra={t('duplicates.inGroups', markedGroupCount(groups, marks, protectGit) === 1 ? 'in {{count}} group' : 'in {{count}} groups', {
            count: markedGroupCount(groups, marks, protectGit),
          })}
          actionLabel={deleting ? t('duplicates.movingToTrash', 'Moving to Trash…') : t('duplicates.moveToTrashWithSize', 'Move to Trash ({{size}})', { size: formatBytes(reclaimable) })}
          actionTestId="dup-move"
          disabled={busy || selected.length === 0}
          onAction={() => void moveToTrash()}
        />
      )}
      <TrashPreview
        title={t('duplicates.previewTitle', 'Preview Duplicates Before Moving to Trash')}
        state={preview}
        onRetry={() => void moveToTrash()}
        onCancel={() => setPreview(closedPreview)}
        onConfirm={confirmDeletion}
      />
    </div>
  );
}

interface OptionsProps {
  folders: string[];
  customFolders: string[];
  mode: MatchMode;
  threshold: number;
  skipDevDirs: boolean;
  protectGit: boolean;
  scanning: boolean;
  deleting: boolean;
  onToggleFolder: (path: string) => void;
  onAddFolder: () => void;
  onMode: (mode: MatchMode) => void;
  onThreshold: (value: number) => void;
  onSkipDevDirs: (on: boolean) => void;
  onProtectGit: (on: boolean) => void;
}

function Options(props: OptionsProps) {
  const locked = props.scanning || props.deleting;
  const chip = (path: string, label: ComponentChild, tip?: string) => (
    <button
      type="button"
      key={path}
      class={`chip${props.folders.includes(path) ? ' active' : ''}`}
      aria-pressed={props.folders.includes(path)}
      title={tip}
      disabled={locked}
      data-testid="dup-chip"
      data-path={path}
      onClick={() => props.onToggleFolder(path)}
    >
      {label}
    </button>
  );
  const modeButton = (mode: MatchMode, label: string, tip: string) => (
    <button type="button" class={`button${props.mode === mode ? ' active' : ''}`} aria-pressed={props.mode === mode} title={tip} disabled={locked} onClick={() => props.onMode(mode)}>
      {label}
    </button>
  );
  return (
    <div class="card dup-options" id="dup-options">
      <div class="dup-chips">
        {PRESET_FOLDERS.map(([path, key, label]) => chip(path, t(key, label)))}
        {props.customFolders.map((path) => chip(path, <DiskName text={lastComponent(path)} />, nameTip(path)))}
        <button type="button" class="chip" disabled={locked} onClick={props.onAddFolder}>
          {t('duplicates.addFolder', '+ Add Folder')}
        </button>
      </div>
      <div class="dup-option-row">
        <span class="muted">{t('duplicates.matchBy', 'Match by')}</span>
        {modeButton('exact', t('duplicates.exactContent', 'Exact content'), t('duplicates.exactTip', 'Byte-for-byte identical files (BLAKE3 content hash)'))}
        {modeButton('name', t('duplicates.fileName', 'File name'), t('duplicates.nameTip', 'Near-identical file names (e.g. report.pdf / report copy.pdf), even if contents differ'))}
      </div>
      {props.mode === 'exact' ? (
        <label class="checkbox-label" title={t('duplicates.skipDevTip', 'Skip node_modules, .git, build, target, caches and similar developer/build folders that produce thousands of byte-identical build-artifact duplicates')}>
          <input type="checkbox" checked={props.skipDevDirs} disabled={locked} aria-label={t('duplicates.skipDevAria', 'Skip developer and build folders')} onChange={() => props.onSkipDevDirs(!props.skipDevDirs)} />
          {t('duplicates.skipDev', 'Skip developer/build folders')}
        </label>
      ) : (
        <label class="dup-threshold" title={t('duplicates.thresholdTip', 'Minimum filename similarity to group two files')}>
          {t('duplicates.similarity', 'Similarity')}
          <input
            type="range"
            min={50}
            max={100}
            step={5}
            value={props.threshold}
            disabled={locked}
            aria-label={t('duplicates.thresholdAria', 'Minimum filename similarity')}
            onInput={(e) => props.onThreshold(Number((e.currentTarget as HTMLInputElement).value))}
          />
          {t('duplicates.percent', '{{percent}}%', { percent: props.threshold })}
        </label>
      )}
      <label class="checkbox-label" title={t('duplicates.protectGitTip', "Git-tracked copies can't be selected for deletion — removing them would break the repository's working tree")}>
        <input type="checkbox" checked={props.protectGit} disabled={props.deleting} aria-label={t('duplicates.protectGitAria', "Don't delete git-tracked items")} onChange={() => props.onProtectGit(!props.protectGit)} />
        {t('duplicates.protectGit', "Don't delete git-tracked items")}
      </label>
    </div>
  );
}
