// Similar Media: near-duplicate photos and videos in chosen folders, grouped with the original
// marked KEEP; the copies the user ticks go to the Trash after a dry-run preview.

import type { ComponentChild } from 'preact';
import { signal } from '@preact/signals';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { deleteDuplicates, deleteDuplicatesDryRun, scanSimilarImages, scanSimilarVideos } from '../shared/commands/wrappers';
import { onSimilarProgress, pickFolder } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatDate, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ReclaimHeadline } from '../shared/blocks/ReclaimHeadline';
import { ScanCta, ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { ScanProgress } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { askDeleteKeptCopies } from '../shared/dialogs/keepCopyDialogs';
import { dryRunPreview } from '../shared/dialogs/dryRunPreview';
import { TrashPreview } from '../shared/dialogs/TrashPreviewDialog';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { SCAN_CANCELLED, ScanRunner } from '../shared/scan/scanRunner';
import { createCleanupQueue } from '../shared/queue/cleanupQueue';
import { ItemActions } from '../shared/queue/ItemActions';
import type { ContextMenuState } from '../shared/queue/ItemContextMenu';
import { withoutKey } from '../shared/lists/selection';
import { collapseItems } from '../shared/lists/collapsibleList';
import { GroupRows } from '../shared/lists/GroupRows';
import { useRenderedCount } from '../shared/lists/renderedCount';
import { ShowAllButton } from '../shared/lists/ShowAllButton';
import { CompareMediaDialog } from '../shared/media/CompareMediaDialog';
import './similar.css';
import { HoverPreviewButton } from '../shared/media/HoverPreviewButton';
import {
  addScanRoot, copiesOf, filterGroups, selectedTotals, setFiles, toggleScanRoot, triState, withoutPaths,
  type MediaFile, type Selection, type SimilarGroup,
} from './similarModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

interface SimilarSettings {
  roots: string[];
  sensitivity: number;
  includePhotos: boolean;
  includeVideos: boolean;
  scanPhase: 'photos' | 'videos';
  videoGroups: SimilarGroup[] | null;
}

// Page-wide, so the choices and the video groups survive leaving the view.
const similarSettings = signal<SimilarSettings>({ roots: ['/'], sensitivity: 5, includePhotos: true, includeVideos: true, scanPhase: 'photos', videoGroups: null });
const updateSettings = (change: Partial<SimilarSettings>) => (similarSettings.value = { ...similarSettings.value, ...change });

interface Progress {
  phase?: string;
  done?: number;
  total?: number;
  label?: string;
  kind?: string;
}

const PRESETS = [
  { path: '/', key: 'dirFullMac', label: 'Full Mac' },
  { path: '~/Pictures', key: 'dirPictures', label: 'Pictures' },
  { path: '~/Downloads', key: 'dirDownloads', label: 'Downloads' },
  { path: '~/Desktop', key: 'dirDesktop', label: 'Desktop' },
  { path: '~/Documents', key: 'dirDocuments', label: 'Documents' },
];
const COPY_LIMIT = 5;
const ROW_PX = 32;

export function SimilarMediaView({ scan: shellRunner }: { scan?: ScanRunner<SimilarGroup[]> }) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<SimilarGroup[]>(), [shellRunner]);
  const settings = similarSettings.value;
  const scanning = runner.scanning.value;
  const photoGroups = runner.result.value;
  const scanError = runner.error.value;
  const [progress, setProgress] = useState<Progress | null>(null);
  const [selection, setSelection] = useState<Selection>({});
  const [filter, setFilter] = useState('');
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [partial, setPartial] = useState(false);
  const [expanded, setExpanded] = useState<Record<string, boolean>>({});
  const [comparing, setComparing] = useState<SimilarGroup | null>(null);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const queue = useMemo(() => createCleanupQueue(), []);
  const [preview, previewControl] = dryRunPreview((paths) => deleteDuplicatesDryRun(paths, true));

  useEffect(
    () =>
      onSimilarProgress((payload) => {
        const p = payload as Progress;
        if (p.phase !== 'done') setProgress(p);
      }),
    [],
  );

  const hasResult = photoGroups !== null;
  const videoGroups = settings.videoGroups ?? [];
  const shownPhotos = filterGroups(photoGroups ?? [], filter);
  const shownVideos = filterGroups(hasResult ? videoGroups : [], filter);
  const shown = [...shownPhotos, ...shownVideos];
  const totalGroups = (photoGroups?.length ?? 0) + (hasResult ? videoGroups.length : 0);
  const totals = selectedTotals(shown, selection);
  const copies = copiesOf(shown);
  const busy = scanning || deleting || preview.loading;

  const scan = () => {
    const { roots, sensitivity, includePhotos, includeVideos } = similarSettings.value;
    if (roots.length === 0) return;
    setProgress(null);
    setPartial(false);
    let partialRun = false;
    let videos: SimilarGroup[] | null = null;
    void runner
      .run(
        async (scanId, isStale) => {
          updateSettings({ scanPhase: 'photos' });
          const photos = includePhotos ? ((await scanSimilarImages(roots, sensitivity, scanId)) as SimilarGroup[]) : [];
          if (includeVideos && !isStale()) {
            updateSettings({ scanPhase: 'videos' });
            setProgress(null);
            try {
              videos = (await scanSimilarVideos(roots, sensitivity, scanId)) as SimilarGroup[];
            } catch (failure) {
              const message = failureText(failure);
              if (!includePhotos || message.includes(SCAN_CANCELLED)) throw failure;
              partialRun = true;
            }
          }
          return photos;
        },
        () => {
          setPartial(partialRun);
          updateSettings({ videoGroups: videos });
          setSelection({});
        },
      )
      .finally(() => setProgress(null));
  };

  const dropFromGroups = (paths: readonly string[]) => {
    runner.setResult(withoutPaths(runner.result.value ?? [], paths));
    updateSettings({ videoGroups: withoutPaths(similarSettings.value.videoGroups ?? [], paths) });
  };

  const removeFromResults = (paths: string[]) => {
    dropFromGroups(paths);
    setSelection({});
  };

  // A file gone to the Trash from the item menu or the queue leaves the groups and the selection.
  const forgetPath = (path: string) => {
    dropFromGroups([path]);
    setSelection((current) => withoutKey(current, path));
  };

  const startRemoval = async () => {
    if (totals.keepCount > 0) {
      const others = totals.paths.length - totals.keepCount;
      if (!(await askDeleteKeptCopies(totals.keepCount, others, totals.noneLeft))) return;
    }
    setError(null);
    previewControl.show(totals.paths);
  };

  const confirm = async () => {
    const shownPreview = preview.preview;
    const paths = preview.requested;
    previewControl.close();
    setDeleting(true);
    setError(null);
    try {
      await deleteDuplicates(paths);
      announceCleaned(shownPreview?.total_bytes ?? 0);
      removeFromResults(paths);
    } catch (failure) {
      setError(failureText(failure));
      scan();
    } finally {
      setDeleting(false);
    }
  };

  const addFolder = async () => {
    const folder = await pickFolder();
    if (folder) updateSettings({ roots: addScanRoot(similarSettings.value.roots, folder) });
  };

  const pass = progress?.kind === 'videos' || (!progress?.kind && settings.scanPhase === 'videos') ? 'videos' : 'images';
  const hashing = progress?.phase === 'hashing';
  const progressPanel = (
    <ScanProgress
      label={progress?.label ?? (pass === 'videos' ? t('similar.findingVideos', 'Finding videos…') : t('similar.findingImages', 'Finding images…'))}
      elapsedMs={runner.elapsedMs.value}
      done={hashing ? progress?.done : undefined}
      total={hashing ? progress?.total : undefined}
      subLabel={
        hashing
          ? pass === 'videos'
            ? t('similar.videosProgress', '{{done}} / {{total}} videos', { done: formatNumber(progress?.done ?? 0), total: formatNumber(progress?.total ?? 0) })
            : t('similar.imagesProgress', '{{done}} / {{total}} images', { done: formatNumber(progress?.done ?? 0), total: formatNumber(progress?.total ?? 0) })
          : undefined
      }
      onCancel={() => runner.cancel()}
    />
  );

  const settingsBlock = (
    <section class="card similar-settings" id="similar-scan-options">
      <div class="setting-row">
        <span class="setting-label">{t('similar.scanIn', 'Scan in')}</span>
        <div class="segmented multiple">
          {PRESETS.map((preset) => (
            <button
              type="button"
              class={settings.roots.includes(preset.path) ? 'segment active' : 'segment'}
              aria-pressed={settings.roots.includes(preset.path)}
              disabled={busy}
              onClick={() => updateSettings({ roots: toggleScanRoot(similarSettings.value.roots, preset.path) })}
            >
              {t(`similar.${preset.key}`, preset.label)}
            </button>
          ))}
        </div>
        <button type="button" class="btn" disabled={busy} onClick={() => void addFolder()}>
          {t('similar.addFolder', 'Add Folder…')}
        </button>
        {settings.roots.filter((r) => !PRESETS.some((p) => p.path === r)).map((r) => (
          <span class="chip" title={nameTip(r)}>
            <DiskName text={r} />
          </span>
        ))}
      </div>
      <div class="setting-row" role="group" aria-label={t('similar.mediaAria', 'Media types to scan')} title={t('similar.appliesNextScan', 'Applies on the next scan')}>
        <span class="setting-label">{t('similar.mediaLabel', 'Find')}</span>
        <label class="checkbox-label">
          <input type="checkbox" checked={settings.includePhotos} disabled={busy || (settings.includePhotos && !settings.includeVideos)} onChange={() => updateSettings({ includePhotos: !settings.includePhotos })} />
          {t('similar.mediaPhotos', 'Photos')}
        </label>
        <label class="checkbox-label">
          <input type="checkbox" checked={settings.includeVideos} disabled={busy || (settings.includeVideos && !settings.includePhotos)} onChange={() => updateSettings({ includeVideos: !settings.includeVideos })} />
          {t('similar.mediaVideos', 'Videos')}
        </label>
      </div>
      <div class="setting-row" role="group" aria-label={t('similar.matchStrictness', 'Match strictness')}>
        <span class="setting-label">{t('similar.match', 'Match')}</span>
        {[
          { value: 2, key: 'matchStrict', label: 'Strict', hint: t('similar.matchStrictHint', 'Only near-identical copies (re-saved or resized)') },
          { value: 5, key: 'matchBalanced', label: 'Balanced', hint: t('similar.matchBalancedHint', 'Also catches lightly edited or re-encoded copies') },
        ].map((level) => (
          <button
            type="button"
            class={settings.sensitivity === level.value ? 'segment active' : 'segment'}
            aria-pressed={settings.sensitivity === level.value}
            disabled={busy}
            title={t('similar.matchHintApplies', '{{hint}}. Applies on the next scan.', { hint: level.hint })}
            onClick={() => updateSettings({ sensitivity: level.value })}
          >
            {t(`similar.${level.key}`, level.label)}
          </button>
        ))}
      </div>
    </section>
  );

  const introCards: ScanPreviewCard[] = settings.includePhotos
    ? [
        { icon: 'image', name: t('similar.prevReencName', 'Re-encoded copies'), desc: t('similar.prevReencDesc', 'The same photo saved again at another quality') },
        { icon: 'image', name: t('similar.prevResizeName', 'Resized versions'), desc: t('similar.prevResizeDesc', 'Smaller or larger exports of one picture') },
        { icon: 'image', name: t('similar.prevEditName', 'Lightly edited'), desc: t('similar.prevEditDesc', 'Small brightness or colour changes') },
        ...(settings.includeVideos ? [{ icon: 'film' as const, name: t('similar.prevVideosName', 'Similar videos'), desc: t('similar.prevVideosDesc', 'Re-encoded or resized clips') }] : []),
      ]
    : [
        { icon: 'film', name: t('similar.prevVidReencName', 'Re-encoded clips'), desc: t('similar.prevVidReencDesc', 'The same footage encoded again') },
        { icon: 'film', name: t('similar.prevVidResizeName', 'Resized exports'), desc: t('similar.prevVidResizeDesc', 'One clip at several resolutions') },
        { icon: 'film', name: t('similar.prevVidFormatsName', 'MP4, MOV & M4V'), desc: t('similar.prevVidFormatsDesc', 'The usual video containers') },
      ];
  const introBody = settings.includePhotos && settings.includeVideos
    ? t('similar.introBodyBoth', 'Find near-duplicate photos and videos (re-encoded, resized, or lightly edited copies) using perceptual matching. Scans your whole Mac by default — or pick specific folders — then scan.')
    : settings.includeVideos
      ? t('similar.introBodyVideos', 'Find near-duplicate videos (re-encoded or resized copies of the same clip) by matching keyframes and duration. Scans your whole Mac by default — or pick specific folders — then scan.')
      : t('similar.pickFoldersBody', 'Find near-duplicate photos (re-encoded, resized, or lightly edited copies) using perceptual matching. Scans your whole Mac by default — or pick specific folders — then scan.');
  const introFoot = settings.includePhotos && settings.includeVideos
    ? t('similar.previewFootBoth', 'Matching is deliberately near-exact, so different photos or videos are never grouped. Nothing is selected for you.')
    : settings.includeVideos
      ? t('similar.previewFootVideos', 'Videos match on three keyframes plus a near-equal duration, so different clips are never grouped. Nothing is selected for you.')
      : t('similar.previewFoot', 'Matching is deliberately near-exact (structure + tone + aspect), so different pictures are never grouped. Nothing is selected for you.');

  const card = (group: SimilarGroup) => (
    <SimilarGroupCard
      group={group}
      selection={selection}
      expanded={expanded[group.original.path] === true}
      busy={busy}
      onToggle={() => setExpanded({ ...expanded, [group.original.path]: expanded[group.original.path] !== true })}
      onSelect={(files, on) => setSelection(setFiles(selection, files, on))}
      onCompare={() => setComparing(group)}
      onMenu={(file, x, y) => setMenu({ node: { path: file.path, name: file.name, size: file.size, is_dir: false }, x, y })}
      onError={setError}
    />
  );

  let body;
  if (scanning && hasResult) body = progressPanel;
  else if (!scanning && scanError && totalGroups === 0) body = <ScanFailedState message={scanError} onRetry={scan} />;
  else if (!hasResult)
    body = (
      <>
        {settingsBlock}
        <ScanIntro
          icon={settings.includePhotos ? 'image' : 'film'}
          title={t('similar.pickFoldersTitle', 'Pick Folders and Scan')}
          body={introBody}
          cta={<ScanCta label={t('similar.heroCta', 'Scan Now')} onClick={scan} disabled={busy || settings.roots.length === 0} testId="similar-scan-now" />}
          scanning={scanning}
          progress={progressPanel}
          previewLabel={t('similar.previewLabel', 'WHAT WE MATCH ON')}
          previews={introCards}
          footer={introFoot}
        />
      </>
    );
  else if (totalGroups === 0)
    body = <EmptyState variant="no-results" title={t('similar.noneFoundTitle', 'No Similar Media Found')} body={t('similar.noneFoundBody', 'No visually-similar photo or video clusters in the chosen folders.')} />;
  else if (shown.length === 0)
    body = <EmptyState variant="no-matches" title={t('similar.noMatchesTitle', 'No Matches')} body={t('similar.noMatchesMediaBody', 'No similar photo or video groups match “{{query}}”.', { query: filter.trim() })} />;
  else {
    const allState = triState(copies, selection);
    body = (
      <div class="similar-results">
        <ReclaimHeadline
          bytes={shown.reduce((s, g) => s + g.wasted_space, 0)}
          detail={t('reclaim.similarDetail', 'That is the space the extra copies take up. One copy in each group is always kept; the rest can go to the Trash, recoverable until you empty it.')}
        />
        <label class="select-all">
          <TriCheckbox state={allState} aria-label={t('similar.selectAllAria', 'Select all similar copies')} disabled={busy} onChange={() => setSelection(setFiles(selection, copies, allState !== 'all'))} />
          {t('similar.selectAllSimilar', 'Select all similar copies')}{' '}
          <span class="muted">
            {t('similar.selectedCount', '({{selected}} / {{total}} selected · originals always kept)', { selected: copies.filter((f) => selection[f.path]).length, total: copies.length })}
          </span>
        </label>
        <GroupSection groups={shownPhotos} heading={shownVideos.length > 0 ? t('similar.similarPhotos', 'Similar Photos') : null} card={card} />
        <GroupSection groups={shownVideos} heading={t('similar.similarVideos', 'Similar Videos')} card={card} />
      </div>
    );
  }

  const shownError = error ?? (scanError && !(totalGroups === 0 && !scanning) ? scanError : null);
  return (
    <div class="view similar-view">
      <PageHeader
        title={t('similar.title', 'Similar Media')}
        subtitle={t('similar.subtitle', 'Find near-duplicate photos and videos using perceptual matching')}
        actions={
          <ScanButton hasResult={hasResult} scanning={scanning} scanningLabel={t('similar.scanning', 'Scanning…')} disabled={busy || settings.roots.length === 0} onClick={scan} testId="similar-scan" />
        }
      />
      {hasResult && totalGroups > 0 && (
        <input
          type="search"
          class="filter-input"
          value={filter}
          placeholder={t('similar.filterPlaceholder', 'Filter by name or path…')}
          aria-label={t('similar.filterAria', 'Filter similar images by name or path')}
          onInput={(e) => setFilter((e.target as HTMLInputElement).value)}
        />
      )}
      <ErrorBanner testId="similar-error">{shownError}</ErrorBanner>
      {partial && (
        <div class="banner banner-warning" role="status">
          {t('audit.incompleteMediaScan', 'Photo scan completed. Video scanning was unavailable.')}{' '}
          <button type="button" class="btn" onClick={scan}>
            {t('preview.tryAgain', 'Try Again')}
          </button>
        </div>
      )}
      {hasResult && !scanning && settingsBlock}
      {body}
      {shown.length > 0 && (
        <SelectionFooter
          count={totals.paths.length}
          bytes={totals.bytes}
          selectedLabel={t('similar.selected', 'selected')}
          extra={<span class="muted">{t('similar.ofReclaimable', 'of {{size}} reclaimable', { size: formatBytes(shown.reduce((s, g) => s + g.wasted_space, 0)) })}</span>}
          actionLabel={deleting ? t('similar.movingToTrash', 'Moving to Trash…') : t('similar.moveToTrashWithSize', 'Move to Trash ({{size}})', { size: formatBytes(totals.bytes) })}
          actionTestId="similar-trash"
          disabled={busy || totals.paths.length === 0}
          onAction={() => void startRemoval()}
        />
      )}
      <TrashPreview
        title={t('similar.previewTitle', 'Preview Similar Images Before Moving to Trash')}
        state={preview}
        onRetry={previewControl.retry}
        onCancel={previewControl.close}
        onConfirm={confirm}
      />
      <ItemActions
        queue={queue}
        menu={menu}
        onCloseMenu={() => setMenu(null)}
        trash={{ title: t('similar.contextTrashTitle', 'Move to Trash?'), confirmLabel: t('similar.contextTrashConfirm', 'Move to Trash'), onTrashed: forgetPath }}
        onQueueTrashed={forgetPath}
        onQueueDeleted={() => {}}
        onError={setError}
      />
      {comparing && <CompareMediaDialog original={comparing.original} copies={comparing.similar} onClose={() => setComparing(null)} />}
    </div>
  );
}

// One list of groups, 50 at a time: the next 50 come when the marker after the last one nears the
// visible area, as in the Duplicate Finder.
function GroupSection({ groups, heading, card }: { groups: SimilarGroup[]; heading: string | null; card: (group: SimilarGroup) => ComponentChild }) {
  const [rendered, marker] = useRenderedCount(groups);
  if (groups.length === 0) return null;
  return (
    <section class="similar-section">
      {heading && (
        <h2>
          {heading}{' '}
          <span class="muted">
            {t('similar.videoSummary', groups.length === 1 ? '{{count}} group · {{size}} reclaimable' : '{{count}} groups · {{size}} reclaimable', {
              count: groups.length,
              size: formatBytes(groups.reduce((sum, g) => sum + g.wasted_space, 0)),
            })}
          </span>
        </h2>
      )}
      {groups.slice(0, rendered).map(card)}
      {rendered < groups.length && <div ref={marker} class="dup-more-marker" aria-hidden="true" />}
    </section>
  );
}

interface GroupCardProps {
  group: SimilarGroup;
  selection: Selection;
  expanded: boolean;
  busy: boolean;
  onToggle: () => void;
  onSelect: (files: MediaFile[], on: boolean) => void;
  onCompare: () => void;
  onMenu: (file: MediaFile, x: number, y: number) => void;
  onError: (message: string) => void;
}

function SimilarGroupCard({ group, selection, expanded, busy, onToggle, onSelect, onCompare, onMenu, onError }: GroupCardProps) {
  const state = triState(group.similar, selection);
  const sameSize = group.similar.every((f) => f.size === group.original.size);
  const count = group.similar.length + 1;
  const title = sameSize
    ? t('duplicates.groupTitleEach', '{{count}} copies · {{size}} each', { count, size: formatBytes(group.original.size) })
    : t('duplicates.groupTitleInCopies', '{{count}} copies · {{size}} in copies', { count, size: formatBytes(group.wasted_space) });
  const copies = collapseItems(group.similar, COPY_LIMIT, expanded);
  const row = (file: MediaFile, original: boolean) => {
    const ticked = selection[file.path] === true;
    return (
      <div
        class={ticked ? 'media-row marked' : 'media-row'}
        data-testid="similar-row"
        onContextMenu={(e) => {
          e.preventDefault();
          onMenu(file, e.clientX, e.clientY);
        }}
      >
        <input type="checkbox" checked={ticked} disabled={busy} aria-label={t('similar.selectFile', 'Select {{name}}', { name: wireDisplayText(file.name) })} onChange={() => onSelect([file], !ticked)} />
        <span class="media-name"><DiskName text={file.name} /></span>
        {original && !ticked && (
          <span class="badge keep" title={t('similar.keepTip', 'Kept by default: the largest file of the group')}>
            {t('similar.keep', 'KEEP')}
          </span>
        )}
        <span class="media-path muted" title={nameTip(file.path)}>
          <DiskName text={file.path} />
        </span>
        <span class="media-size">{formatBytes(file.size)}</span>
        <span class="media-date muted">{file.modified ? formatDate(file.modified) : '—'}</span>
        <HoverPreviewButton path={file.path} name={file.name} onError={onError} />
      </div>
    );
  };
  return (
    <section class="card similar-group" data-testid="similar-group">
      <header class="group-head">
        <TriCheckbox
          state={state}
          disabled={busy}
          title={t('similar.groupCheckTip', 'Select all similar copies in this group (the original is always kept)')}
          aria-label={t('similar.groupCheckAria', 'Select all similar copies in this group')}
          onChange={() => onSelect(group.similar, state !== 'all')}
        />
        <h3>{title}</h3>
        <button type="button" class="btn small" onClick={onCompare} data-testid="compare-media">
          {t('audit.compareMedia', 'Compare Media')}
        </button>
        <span class="muted">{t('duplicates.reclaimable', '{{size}} reclaimable', { size: formatBytes(group.wasted_space) })}</span>
      </header>
      <GroupRows
        class="media-rows"
        items={[group.original, ...copies.shown]}
        expanded={expanded}
        rowHeight={ROW_PX}
        rowKey={(file) => file.path}
        renderRow={(file, index) => row(file, index === 0)}
      />
      {copies.collapsible && (
        <ShowAllButton dock={false} expanded={expanded} hiddenCount={copies.hiddenCount} totalCount={group.similar.length} noun={t('similar.nounSimilarCopies', 'similar copies')} onToggle={onToggle} />
      )}
    </section>
  );
}
