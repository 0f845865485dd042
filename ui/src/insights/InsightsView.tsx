// Storage Insights, the main window's first view: one analysis of the home folders shown on five
// tabs, the startup disk's use, and three cleanups: all safe junk at once, the marked duplicates
// (groups matched by sampling checked with a full hash first), and single stale or large files
// through the item menu and the cleanup queue.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { bulkCleanCategory, deleteDuplicates, verifySampledDuplicates } from '../shared/commands/wrappers';
import { DISK_CHANGED_EVENT, newScanId } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatDate, formatDuration, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ActionFooter } from '../shared/blocks/ActionFooter';
import { ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { SafetyTips } from '../shared/blocks/safetyTips';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { SortControls } from '../shared/lists/SortControls';
import { sortableList, type SortField } from '../shared/lists/sorting';
import { collapseItems } from '../shared/lists/collapsibleList';
import { ShowAllButton, ShowAllDock } from '../shared/lists/ShowAllButton';
import { fittingRowCount } from '../shared/lists/fittingRowCount';
import { withoutKey } from '../shared/lists/selection';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { askDeleteKeptCopies, tellKeepOneCopy } from '../shared/dialogs/keepCopyDialogs';
import { Modal } from '../shared/dialogs/Modal';
import { createCleanupQueue } from '../shared/queue/cleanupQueue';
import { ItemActions } from '../shared/queue/ItemActions';
import type { ContextMenuState } from '../shared/queue/ItemContextMenu';
import { announceCleaned } from '../shared/review/reviewPrompt';
import type { JunkItem } from '../junk/junkModel';
import { diskBreakdownStore, type InsightsScan } from './insightsScan';
import {
  DISK_COLOURS, deletionPlan, groupFiles, groupState, isMarked, markAllDuplicates, markGroup, markedSummary, progressShare, quickActions,
  notRemovable, safeJunkCount, safeJunkPaths, staleTotals, tierSummary, withoutPaths,
  type CategorySummary, type InsightsGroup, type LargeFileItem, type Marks, type QuickAction, type Safety, type StaleItem, type StorageInsights, type Tier,
} from './insightsModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import './insights.css';

type Tab = 'overview' | 'duplicates' | 'stale' | 'junk' | 'large';

export interface InsightsViewProps {
  scan: InsightsScan;
  onNavigate?: (view: string) => void;
  onQuickCleanup?: () => void;
}

// The bytes the listed group members take, each at its group's size.
const sizeOfPaths = (groups: readonly InsightsGroup[], paths: readonly string[]): number => {
  const listed = new Set(paths);
  return groups.reduce((n, g) => n + groupFiles(g).filter((f) => listed.has(f.path)).length * g.size, 0);
};

const plural = (count: number, one: string, other: string) => (count === 1 ? one : other);

function SafetyPill({ safety }: { safety: Safety }) {
  return (
    <span class={`insights-pill insights-pill-${safety}`} title={safety === 'safe' ? SafetyTips.safe : SafetyTips.review}>
      {safety === 'safe' ? t('insights.safeToDelete', 'Safe to delete') : t('insights.review', 'Review')}
    </span>
  );
}

function AnalysisProgress({ scan }: { scan: InsightsScan }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const ticker = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(ticker);
  }, []);
  const progress = scan.progress.value;
  const started = scan.startedAt.value ?? now;
  const percent = Math.min(100, Math.max(3, progressShare(progress) * 100));
  const counting = progress !== null && progress.sub_total > 0 && progress.sub_done < progress.sub_total;
  return (
    <div class="scan-progress insights-progress" role="status" aria-live="polite" data-testid="insights-progress">
      <div class="scan-progress-line">
        <span class="spinner" aria-hidden="true" />
        <span data-testid="insights-phase">{progress?.label ?? t('insights.startingAnalysis', 'Starting analysis…')}</span>
      </div>
      <div class="progress-track" role="progressbar" aria-label={t('insights.analysisProgressAria', 'Analysis progress')}>
        <div class="progress-fill" style={{ width: `${percent}%` }} />
      </div>
      {counting && (
        <p class="muted">
          {t('insights.filesChecked', '{{done}} / {{total}} files checked', { done: formatNumber(progress.sub_done), total: formatNumber(progress.sub_total) })}
        </p>
      )}
      <p class="muted">{t('insights.elapsed', 'Elapsed {{duration}}', { duration: formatDuration(Math.max(0, now - started)) })}</p>
      <button type="button" class="btn scan-cancel" onClick={() => scan.cancel()}>
        {t('scanprogress.cancel', 'Cancel Scan')}
      </button>
    </div>
  );
}

function Intro({ scan, onAnalyze, onQuickCleanup }: { scan: InsightsScan; onAnalyze: () => void; onQuickCleanup?: () => void }) {
  const previews: ScanPreviewCard[] = [
    { icon: 'copy', name: t('insights.catDuplicates', 'Duplicates'), desc: t('insights.catDuplicatesDesc', 'Byte-identical copies of the same file') },
    { icon: 'activity', name: t('insights.catStale', 'Stale Files'), desc: t('insights.catStaleDesc', 'Files untouched for months or years') },
    { icon: 'broom', name: t('insights.catCaches', 'Caches & Junk'), desc: t('insights.catCachesDesc', 'Rebuildable caches and leftover files') },
    { icon: 'package', name: t('insights.catLarge', 'Large Files'), desc: t('insights.catLargeDesc', 'Anything 50 MB or bigger') },
  ];
  const analyze = (
    <button type="button" class={`btn large ${onQuickCleanup ? '' : 'primary'}`} data-scan-action onClick={onAnalyze}>
      {t('insights.analyzeStorage', 'Analyze Storage')}
    </button>
  );
  return (
    <div class="view insights-view">
      <PageHeader title={t('insights.title', 'Storage Insights')} subtitle={t('insights.subtitle', 'Find large files, duplicates, caches, and other clutter.')} />
      <ScanIntro
        icon="sparkles"
        title={onQuickCleanup ? t('insights.heroTitle', 'Find space you can reclaim') : t('insights.analyzeHeading', 'Analyze Your Storage')}
        body={
          onQuickCleanup
            ? t('insights.shortBody', 'Scan for caches, logs, large files, and duplicates.')
            : t('insights.emptyIntro', 'Run a comprehensive analysis to see duplicates, stale files, caches, and large files across your home folders — all in one place.')
        }
        cta={
          <div class="insights-intro-actions">
            {onQuickCleanup && (
              <button type="button" class="btn large primary" onClick={onQuickCleanup}>
                {t('insights.quickCleanup', 'Quick Cleanup')}
              </button>
            )}
            {analyze}
          </div>
        }
        scanning={scan.loading.value}
        progress={<AnalysisProgress scan={scan} />}
        previewLabel={t('insights.previewLabel', 'What the analysis covers')}
        previews={previews}
        footer={t('insights.previewFoot', 'Analyzing never deletes anything — you choose what to remove.')}
        error={scan.error.value}
      />
    </div>
  );
}

function DiskPanel() {
  const breakdown = diskBreakdownStore.breakdown.value;
  if (!breakdown) {
    const error = diskBreakdownStore.error.value;
    return (
      <section class="card insights-disk">
        <p class="muted">
          {error ? t('insights.couldntMeasureDisk', "Couldn't measure disk: {{error}}", { error }) : t('insights.measuringDisk', 'Measuring disk usage…')}
        </p>
      </section>
    );
  }
  const total = breakdown.total > 0 ? breakdown.total : 1;
  const shown = breakdown.categories.filter((c) => c.size > 0);
  const label = (id: string, fallback: string) => t(`insights.disk_${id}`, fallback);
  return (
    <section class="card insights-disk" data-testid="insights-disk">
      <h2 class="insights-heading">{breakdown.volume_name ? <DiskName text={breakdown.volume_name} /> : t('insights.macintoshHd', 'Macintosh HD')}</h2>
      <p>
        <RichText k="insights.usedOfTotal" def="<1>{{used}}</1> of {{total}} used" params={{ used: formatBytes(breakdown.used), total: formatBytes(breakdown.total) }} tags={{ 1: 'strong' }} />
      </p>
      <div class="insights-bar" role="img" aria-label={t('insights.diskUsageAria', 'Disk usage by category')}>
        {shown.map((c) => (
          <span key={c.id} style={{ width: `${(c.size / total) * 100}%`, background: DISK_COLOURS[c.id] ?? '#8e8e93' }} />
        ))}
      </div>
      <ul class="insights-legend">
        {shown.map((c) => (
          <li key={c.id}>
            <span class="insights-dot" style={{ background: DISK_COLOURS[c.id] ?? '#8e8e93' }} />
            {label(c.id, c.label)} · {formatBytes(c.size)}
          </li>
        ))}
        <li>
          <span class="insights-dot insights-dot-free" />
          {t('insights.free', 'Free')} · {formatBytes(breakdown.free)}
        </li>
      </ul>
    </section>
  );
}

const actionLabels: Record<QuickAction['id'], () => string> = {
  duplicates: () => t('insights.qaDuplicates', 'Duplicates'),
  stale: () => t('insights.qaStaleFiles', 'Stale Files'),
  cachesLogs: () => t('insights.qaCachesLogs', 'Caches & Logs'),
  appCaches: () => t('insights.qaAppCaches', 'App Caches'),
  large: () => t('insights.qaLargeFiles', 'Large Files'),
};

interface OverviewProps {
  report: StorageInsights;
  busy: boolean;
  canNavigate: boolean;
  onOpen: (action: QuickAction['id']) => void;
  onCleanJunk: () => void;
  onTab: (tab: Tab) => void;
}

// The card counts the verified groups with their size; groups matched by samples are named
// apart with theirs, so no count stands beside a size it is not part of.
function duplicatesSub(report: StorageInsights): string {
  const sampled = report.sampled_duplicates;
  if (!sampled || sampled.count === 0) return t('insights.groupsCount', '{{count}} groups', { count: report.duplicates.count });
  return t('insights.sampledGroupsSub', '+ {{groups}} to verify ({{size}})', { groups: sampled.count, size: formatBytes(sampled.total_size) });
}

// The duplicate figures leave out copies among files the comparison could not read; the notice
// is the Duplicate Finder's own.
function UnreadNotice({ count }: { count: number }) {
  if (count === 0) return null;
  return (
    <div class="banner banner-info" role="status" data-testid="insights-unread">
      {t(
        'duplicates.unreadFiles',
        count === 1
          ? '{{count}} file could not be read, so copies of it may be missing from this list.'
          : '{{count}} files could not be read, so copies of them may be missing from this list.',
        { count },
      )}
    </div>
  );
}

function Overview({ report, busy, canNavigate, onOpen, onCleanJunk, onTab }: OverviewProps) {
  const stale = staleTotals(report);
  const actions = quickActions(report, canNavigate);
  const segments = [
    { id: 'caches', label: t('insights.segCaches', 'Caches'), colour: '#bf5af2', size: report.caches.total_size },
    { id: 'logs', label: t('insights.segLogs', 'Logs'), colour: '#64d2ff', size: report.logs.total_size },
    { id: 'appcaches', label: t('insights.segAppCaches', 'App caches'), colour: '#30d158', size: report.app_caches?.total_size ?? 0 },
    { id: 'duplicates', label: t('insights.segDuplicates', 'Duplicates'), colour: '#0a84ff', size: report.duplicates.total_size },
    { id: 'stale', label: t('insights.segStaleFiles', 'Stale files'), colour: '#ff9f0a', size: stale.size },
    { id: 'large', label: t('insights.segLargeFiles', 'Large files'), colour: '#ff453a', size: report.large_files.total_size },
  ].filter((s) => s.size > 0);
  const segmentTotal = segments.reduce((n, s) => n + s.size, 0);
  const cards: { id: string; title: string; summary: CategorySummary; sub: string; colour: string; tab: Tab }[] = [
    { id: 'duplicates', title: t('insights.cardDuplicates', 'Duplicates'), summary: report.duplicates, sub: duplicatesSub(report), colour: '#0a84ff', tab: 'duplicates' },
    { id: 'stale', title: t('insights.cardStaleFiles', 'Stale files'), summary: { count: stale.count, total_size: stale.size, safety: 'review' }, sub: t('insights.staleSub', '≥ 3 months inactive'), colour: '#ff9f0a', tab: 'stale' },
    { id: 'caches', title: t('insights.cardSystemCaches', 'System Caches'), summary: report.caches, sub: t('insights.cachesSub', 'Regenerable data'), colour: '#bf5af2', tab: 'junk' },
    { id: 'logs', title: t('insights.cardLogs', 'Logs'), summary: report.logs, sub: t('insights.logsSub', 'Diagnostic logs'), colour: '#64d2ff', tab: 'junk' },
    { id: 'large', title: t('insights.cardLargeFiles', 'Large files'), summary: report.large_files, sub: t('insights.largeSub', '≥ 50 MB'), colour: '#ff453a', tab: 'large' },
  ];
  return (
    <div class="insights-overview">
      <div class="insights-panels">
        <DiskPanel />
        <section class="card insights-reclaim">
          <h2 class="insights-heading">{t('insights.safelyReclaimable', 'Safely reclaimable')}</h2>
          <p class="insights-figure" data-testid="insights-safe-total">{formatBytes(report.total_safe_reclaimable)}</p>
          <p class="muted">{t('insights.reclaimSub', 'caches + logs + old installers + duplicates')}</p>
        </section>
      </div>
      <h2 class="insights-heading">{t('insights.quickActions', 'Quick Actions')}</h2>
      {actions.length === 0 ? (
        <p class="muted">{t('insights.diskClean', 'Disk is clean! No major cleanup actions needed.')}</p>
      ) : (
        <div class="insights-actions">
          {actions.map((action, index) => (
            <div class="card insights-action" key={action.id} data-testid={`quick-${action.id}`}>
              <div class="insights-action-head">
                <span>{actionLabels[action.id]()}</span>
                <SafetyPill safety={action.safety} />
              </div>
              <strong>
                {action.id === 'cachesLogs'
                  ? t('insights.clearSize', 'Clear {{size}}', { size: formatBytes(action.size) })
                  : t('insights.reviewSize', 'Review {{size}}', { size: formatBytes(action.size) })}
              </strong>
              <span class="muted">{t('insights.itemsCount', plural(action.count, '{{count}} item', '{{count}} items'), { count: action.count })}</span>
              {action.id === 'cachesLogs' ? (
                <button type="button" class="btn primary" disabled={busy || action.count === 0} onClick={onCleanJunk}>
                  {t('insights.cleanNow', 'Clean Now')}
                </button>
              ) : (
                <button type="button" class={`btn${index === 0 ? ' primary' : ''}`} onClick={() => onOpen(action.id)}>
                  {t('insights.review', 'Review')}
                </button>
              )}
            </div>
          ))}
        </div>
      )}
      <section class="card">
        {segments.length === 0 ? (
          <p class="muted">{t('insights.nothingNotable', 'Nothing notable found.')}</p>
        ) : (
          <>
            <div class="insights-bar" role="img" aria-label={t('insights.reclaimableBreakdownAria', 'Reclaimable space by kind')}>
              {segments.map((s) => (
                <span key={s.id} style={{ width: `${(s.size / segmentTotal) * 100}%`, background: s.colour }} />
              ))}
            </div>
            <ul class="insights-legend">
              {segments.map((s) => (
                <li key={s.id}>
                  <span class="insights-dot" style={{ background: s.colour }} />
                  {s.label} · {formatBytes(s.size)}
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
      <div class="insights-cards">
        {cards.map((card) => (
          <button type="button" class="card insights-card" key={card.id} data-testid={`card-${card.id}`} onClick={() => onTab(card.tab)}>
            <span class="insights-dot" style={{ background: card.colour }} />
            <span class="insights-card-title">{card.title}</span>
            <strong>{formatBytes(card.summary.total_size)}</strong>
            <span class="muted">
              {t('insights.itemsAndSub', plural(card.summary.count, '{{count}} item · {{sub}}', '{{count}} items · {{sub}}'), { count: card.summary.count, sub: card.sub })}
            </span>
            <SafetyPill safety={card.summary.safety} />
          </button>
        ))}
      </div>
    </div>
  );
}

const SHOWN_COPIES = 5;

interface GroupBlockProps {
  group: InsightsGroup;
  marks: Marks;
  busy: boolean;
  onMarks: (marks: Marks) => void;
  onMarkOriginal: (path: string) => void;
}

function GroupBlock({ group, marks, busy, onMarks, onMarkOriginal }: GroupBlockProps) {
  const [expanded, setExpanded] = useState(false);
  const files = groupFiles(group);
  const { shown, hiddenCount, collapsible } = collapseItems(files, SHOWN_COPIES + 1, expanded);
  const state = groupState(group, marks);
  return (
    <section class="card dup-group" data-testid="insights-group" data-hash={group.hash}>
      <header class="dup-group-head">
        <TriCheckbox
          state={state}
          disabled={busy}
          title={t('insights.selectAllGroupTip', 'Select every copy except the one kept')}
          aria-label={t('insights.selectAllGroupAria', 'Select the copies in this group')}
          onChange={() => onMarks(markGroup(group, marks, state !== 'all'))}
        />
        <span class="dup-group-title">
          {t('insights.copiesEach', '{{count}} copies · {{size}} each', { count: group.duplicates.length + 1, size: formatBytes(group.size) })}
        </span>
        {group.verified === false && (
          <span class="badge" title={t('insights.fastMatchedTip', 'These large files were matched by fast (head+tail) hashing. Their bytes are re-verified with a full hash right before deletion, so a false match is caught and kept.')}>
            {t('insights.fastMatched', '⚡ Fast-matched · verified before delete')}
          </span>
        )}
        <span class="dup-group-size">{t('insights.reclaimable', '{{size}} reclaimable', { size: formatBytes(group.wasted_space) })}</span>
      </header>
      {shown.map((file) => {
        const original = file.path === group.original.path;
        const marked = isMarked(marks, file.path);
        return (
          <div class="dup-file" key={file.path}>
            <input
              type="checkbox"
              aria-label={t('insights.deleteFileAria', 'Delete {{name}}', { name: wireDisplayText(file.name) })}
              checked={marked}
              disabled={busy}
              onChange={() => {
                if (marked) onMarks(withoutKey(marks, file.path));
                else if (original) onMarkOriginal(file.path);
                else onMarks({ ...marks, [file.path]: true });
              }}
            />
            <span class="dup-file-name">
              <DiskName text={file.name} />
              {original && !marked && <span class="badge badge-keep">{t('insights.keep', 'KEEP')}</span>}
            </span>
            <span class="dup-file-path muted"><DiskName text={file.path} /></span>
            <span class="muted">{formatDate(file.modified)}</span>
          </div>
        );
      })}
      {collapsible && (
        <ShowAllButton
          dock={false}
          expanded={expanded}
          hiddenCount={hiddenCount}
          totalCount={files.length}
          noun={t('duplicates.nounCopies', 'copies')}
          onToggle={() => setExpanded((e) => !e)}
        />
      )}
    </section>
  );
}

const notRemovableText = () =>
  t('large.notRemovableTip', 'This name is not valid UTF-8, so it is shown with replaced characters and cannot be moved to the Trash from here. Rename it or remove it in your file manager.');

interface RowTableProps<T extends StaleItem | LargeFileItem> {
  rows: readonly T[];
  noun: string;
  testId: string;
  remeasureKey: unknown;
  onMenu: (row: T, x: number, y: number) => void;
}

function RowTable<T extends StaleItem | LargeFileItem>({ rows, noun, testId, remeasureKey, onMenu }: RowTableProps<T>) {
  const [expanded, setExpanded] = useState(false);
  const fit = fittingRowCount(rows.length, { min: 5, remeasureKey });
  const view = collapseItems(rows, fit.limit, expanded);
  return (
    <div class="insights-table" data-testid={testId} ref={(element) => {
      fit.containerRef.current = element?.closest<HTMLElement>('.view-pane') ?? element;
      fit.firstRowRef.current = element?.querySelector<HTMLElement>('.insights-row:not(.insights-row-head)') ?? null;
    }}>
      <div class="insights-row insights-row-head">
        <span>{t('insights.colName', 'Name')}</span>
        <span>{t('insights.colPath', 'Path')}</span>
        <span>{t('insights.colSize', 'Size')}</span>
        <span>{t('insights.colModified', 'Modified')}</span>
        <span>{t('insights.colAge', 'Age')}</span>
      </div>
      {view.shown.map((row) => (
        <div
          class="insights-row"
          key={row.path}
          data-path={row.path}
          title={notRemovable(row) ? notRemovableText() : t('insights.rightClickForActions', 'Right-click for actions')}
          onContextMenu={(event) => {
            event.preventDefault();
            if (!notRemovable(row)) onMenu(row, event.clientX, event.clientY);
          }}
        >
          <span>
            <DiskName text={row.name} />
            {notRemovable(row) && <span class="badge" data-testid="insights-not-removable">{t('large.notRemovable', 'Not removable here')}</span>}
          </span>
          <span class="muted"><DiskName text={row.path} /></span>
          <span>{formatBytes(row.size)}</span>
          <span>{row.modified === null ? '—' : formatDate(row.modified)}</span>
          <span>{t('insights.ageDays', '{{days}}d', { days: row.age_days })}</span>
        </div>
      ))}
      {view.collapsible && (
        <ShowAllButton expanded={expanded} hiddenCount={view.hiddenCount} totalCount={rows.length} noun={noun} onToggle={() => setExpanded((e) => !e)} />
      )}
    </div>
  );
}

const nameField = <T extends { name: string }>(): SortField<T> => ({ key: 'name', label: 'Name', get: (r) => r.name });
const sizeField = <T extends { size: number }>(): SortField<T> => ({ key: 'size', label: 'Size', get: (r) => r.size, defaultDir: 'desc' });
const dateField = <T extends { modified: number | null }>(): SortField<T> => ({ key: 'date', label: 'Date', get: (r) => r.modified, defaultDir: 'desc' });

const newestModified = (group: InsightsGroup): number | null =>
  groupFiles(group).reduce<number | null>((n, f) => (f.modified !== null && (n === null || f.modified > n) ? f.modified : n), null);

export function InsightsView({ scan, onNavigate, onQuickCleanup }: InsightsViewProps) {
  const report = scan.report.value;
  const loading = scan.loading.value;
  const [tab, setTab] = useState<Tab>('overview');
  const [tier, setTier] = useState<Tier>('3mo');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [marks, setMarks] = useState<Marks>({});
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const queue = useMemo(() => createCleanupQueue(), []);

  const groups = sortableList(report?.duplicate_groups ?? [], [
    { key: 'name', label: 'Name', get: (g: InsightsGroup) => g.original.name },
    { key: 'size', label: 'Size', get: (g: InsightsGroup) => g.wasted_space, defaultDir: 'desc' },
    { key: 'date', label: 'Date', get: (g: InsightsGroup) => newestModified(g), defaultDir: 'desc' },
  ], (g) => g.original.name);
  const staleRows = sortableList((report?.stale.items ?? []).filter((i) => i.tier === tier), [nameField<StaleItem>(), sizeField<StaleItem>(), dateField<StaleItem>()], (r) => r.name);
  const largeRows = sortableList(report?.large_file_items ?? [], [nameField<LargeFileItem>(), sizeField<LargeFileItem>(), dateField<LargeFileItem>()], (r) => r.name);
  const junkRows = sortableList(report?.junk_items ?? [], [nameField<JunkItem>(), sizeField<JunkItem>()], (r) => r.name);
  const [junkExpanded, setJunkExpanded] = useState(false);

  // Re-measure the disk when a report arrives after the disk changed, and shortly after a burst
  // of disk changes while a breakdown is shown.
  useEffect(() => {
    if (report && diskBreakdownStore.stale()) void diskBreakdownStore.refresh();
  }, [report]);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const changed = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (diskBreakdownStore.breakdown.value !== null) void diskBreakdownStore.refresh();
      }, 500);
    };
    window.addEventListener(DISK_CHANGED_EVENT, changed);
    return () => {
      window.removeEventListener(DISK_CHANGED_EVENT, changed);
      if (timer !== null) clearTimeout(timer);
    };
  }, []);

  const analyze = () => {
    setError(null);
    void scan
      .analyze(() => void diskBreakdownStore.refresh())
      .then((stored) => {
        if (!stored) return;
        setTab('overview');
        setMarks({});
      });
  };

  const cleanSafeJunk = async () => {
    if (!report) return;
    const count = safeJunkCount(report.junk_items);
    const paths = safeJunkPaths(report.junk_items);
    if (count === 0 || paths.length === 0) return;
    const confirmed = await askConfirm({
      title: t('insights.moveJunkTitle', 'Move junk to the Trash?'),
      message: t('insights.moveJunkMsg', plural(count, 'Move {{count}} safe junk item to the Trash? This is recoverable.', 'Move {{count}} safe junk items to the Trash? This is recoverable.'), { count }),
      confirmLabel: t('insights.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setBusy(true);
    setError(null);
    setStatus(t('insights.movingItems', plural(count, 'Moving {{count}} item to the Trash…', 'Moving {{count}} items to the Trash…'), { count }));
    try {
      await bulkCleanCategory('junk', paths);
      announceCleaned(report.junk_items.filter((i) => i.safe_default).reduce((n, i) => n + i.size, 0));
      setStatus(null);
      analyze();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setStatus(null);
      setBusy(false);
    }
  };

  const markOriginal = async (path: string) => {
    const confirmed = await askDeleteKeptCopies(1, 0);
    if (confirmed) setMarks((current) => ({ ...current, [path]: true }));
  };

  const deleteMarked = async () => {
    if (!report) return;
    const summary = markedSummary(report.duplicate_groups, marks);
    if (summary.count === 0) return;
    if (summary.noneLeft) {
      await tellKeepOneCopy();
      return;
    }
    if (summary.keptMarked > 0) {
      if (!(await askDeleteKeptCopies(summary.keptMarked, summary.count - summary.keptMarked))) return;
    }
    const move = await askConfirm({
      title: t('insights.moveDupsTitle', 'Move duplicates to the Trash?'),
      message: (
        <>
          <p>{t('insights.moveDupsMsg', plural(summary.count, 'Move {{count}} duplicate file to the Trash?', 'Move {{count}} duplicate files to the Trash?'), { count: summary.count })}</p>
          <p>{t('insights.moveDupsFrees', 'Frees ~{{size}} (recoverable from the Trash).', { size: formatBytes(summary.size) })}</p>
        </>
      ),
      confirmLabel: t('insights.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!move) return;
    setBusy(true);
    setError(null);
    try {
      const plan = deletionPlan(report.duplicate_groups, marks);
      const toDelete = [...plan.direct];
      if (plan.checks.length > 0) {
        setStatus(t('insights.verifyingMatches', 'Verifying large matches with a full hash…'));
        let checked: { confirmed: string[]; false_positives: string[]; unreadable: string[] };
        try {
          checked = (await verifySampledDuplicates(plan.checks, newScanId())) as typeof checked;
        } catch (failure) {
          setError(t('insights.verificationFailed', 'Verification failed, nothing was deleted: {{error}}', { error: failureText(failure) }));
          return;
        }
        toDelete.push(...checked.confirmed);
        const sentences: string[] = [];
        const falseCount = checked.false_positives.length;
        const unreadableCount = checked.unreadable.length;
        if (falseCount > 0)
          sentences.push(t('insights.falsePositives', plural(falseCount, '{{count}} large file matched by fast-hashing turned out NOT to be identical on a full byte-for-byte check and will be kept.', '{{count}} large files matched by fast-hashing turned out NOT to be identical on a full byte-for-byte check and will be kept.'), { count: falseCount }));
        if (unreadableCount > 0)
          sentences.push(t('insights.unreadable', plural(unreadableCount, '{{count}} file could not be read to verify and will be kept.', '{{count}} files could not be read to verify and will be kept.'), { count: unreadableCount }));
        if (sentences.length > 0) {
          if (toDelete.length === 0) {
            setStatus(null);
            // The new analysis clears the banner as it starts, so the reason is set after it.
            analyze();
            setError(t('insights.noneDeleted', 'No duplicates were deleted. {{detail}}', { detail: sentences.join(' ') }));
            return;
          }
          setStatus(null);
          const go = await askConfirm({
            title: t('insights.notExactTitle', "Some matches weren't exact"),
            message: (
              <>
                {sentences.map((s) => (
                  <p key={s}>{s}</p>
                ))}
                <p>{t('insights.notExactMsg', plural(toDelete.length, 'Move the remaining {{count}} confirmed duplicate to the Trash?', 'Move the remaining {{count}} confirmed duplicates to the Trash?'), { count: toDelete.length })}</p>
              </>
            ),
            confirmLabel: t('insights.moveConfirmedToTrash', 'Move confirmed to Trash'),
            tone: 'danger',
            trashAction: true,
          });
          if (!go) return;
        }
      }
      if (toDelete.length === 0) return;
      setStatus(t('insights.movingDups', plural(toDelete.length, 'Moving {{count}} duplicate to the Trash…', 'Moving {{count}} duplicates to the Trash…'), { count: toDelete.length }));
      await deleteDuplicates(toDelete);
      announceCleaned(sizeOfPaths(report.duplicate_groups, toDelete));
      scan.report.value = withoutPaths(report, toDelete);
      setMarks({});
      analyze();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setStatus(null);
      setBusy(false);
    }
  };

  // A file gone to the Trash from the item menu leaves the report.
  const forgetPath = (path: string) => {
    const current = scan.report.value;
    if (current) scan.report.value = withoutPaths(current, [path]);
  };

  const openMenu = (row: StaleItem | LargeFileItem, x: number, y: number) =>
    setMenu({ node: { path: row.path, name: row.name, size: row.size, is_dir: false }, x, y });

  if (!report) return <Intro scan={scan} onAnalyze={analyze} onQuickCleanup={onQuickCleanup} />;

  const marked = markedSummary(report.duplicate_groups, marks);
  const duplicateCount = report.duplicate_groups.reduce((n, g) => n + g.duplicates.length, 0);
  const markedDuplicates = report.duplicate_groups.reduce((n, g) => n + g.duplicates.filter((f) => isMarked(marks, f.path)).length, 0);
  const allState = markedDuplicates === 0 ? 'none' : markedDuplicates === duplicateCount ? 'all' : 'some';
  const junkView = collapseItems(junkRows.items, 20, junkExpanded);
  const tabs: { id: Tab; label: string }[] = [
    { id: 'overview', label: t('insights.tabOverview', 'Overview') },
    { id: 'duplicates', label: t('insights.tabDuplicates', 'Duplicates Hub') },
    { id: 'stale', label: t('insights.tabStale', 'Stale Matrix') },
    { id: 'junk', label: t('insights.tabJunk', 'Junk & Caches') },
    { id: 'large', label: t('insights.tabLarge', 'Large Files') },
  ];
  const openAction = (id: QuickAction['id']) => {
    if (id === 'appCaches') onNavigate?.('junk');
    else setTab(id === 'duplicates' ? 'duplicates' : id === 'stale' ? 'stale' : 'large');
  };
  const tierInfo = tierSummary(report, tier);

  return (
    <div class="view insights-view" data-testid="insights-view">
      <PageHeader
        title={t('insights.title', 'Storage Insights')}
        subtitle={t('insights.reclaimableNow', '{{size}} safely reclaimable right now', { size: formatBytes(report.total_safe_reclaimable) })}
        actions={
          <button type="button" class="btn" data-scan-action disabled={busy || loading} onClick={analyze}>
            {loading ? t('insights.analyzing', 'Analyzing…') : t('common.refresh', 'Refresh')}
          </button>
        }
      />
      {loading && <AnalysisProgress scan={scan} />}
      <div class="insights-tabs" role="tablist">
        {tabs.map((entry) => (
          <button
            type="button"
            role="tab"
            key={entry.id}
            class={`button insights-tab${tab === entry.id ? ' active' : ''}`}
            aria-selected={tab === entry.id}
            onClick={() => setTab(entry.id)}
          >
            {entry.label}
          </button>
        ))}
      </div>
      <ErrorBanner testId="insights-error">{error ?? scan.error.value}</ErrorBanner>

      {(tab === 'overview' || tab === 'duplicates') && <UnreadNotice count={report.duplicate_unread_files ?? 0} />}

      {tab === 'overview' && (
        <Overview report={report} busy={busy} canNavigate={onNavigate !== undefined} onOpen={openAction} onCleanJunk={() => void cleanSafeJunk()} onTab={setTab} />
      )}

      {tab === 'duplicates' &&
        (report.duplicate_groups.length === 0 ? (
          <div class="insights-empty">
            <h2 class="insights-heading">{t('insights.noDuplicates', 'No duplicates 🎉')}</h2>
            <p class="muted">{t('insights.noDuplicatesBody', 'No duplicate files were found in this analysis.')}</p>
          </div>
        ) : (
          <>
            <SortControls fields={[{ key: 'name', label: 'Name' }, { key: 'size', label: 'Size' }, { key: 'date', label: 'Date' }]} state={groups} filterPlaceholder={t('insights.filterByName', 'Filter by name…')} />
            <label class="insights-select-all">
              <TriCheckbox
                state={allState}
                disabled={busy}
                aria-label={t('insights.selectAllEveryGroupAria', 'Select the copies of every group')}
                onChange={() => setMarks(markAllDuplicates(report.duplicate_groups, allState !== 'all'))}
              />
              {t('insights.selectAllDuplicates', 'Select all duplicates')}{' '}
              <span class="muted">{t('insights.selectedKeepKept', '({{selected}} / {{total}} selected · KEEP copies always kept)', { selected: markedDuplicates, total: duplicateCount })}</span>
            </label>
            {groups.items.map((group) => (
              <GroupBlock key={group.hash} group={group} marks={marks} busy={busy} onMarks={setMarks} onMarkOriginal={(path) => void markOriginal(path)} />
            ))}
            <ActionFooter
              summary={
                <span>
                  {t('insights.footerSelected', plural(marked.count, '{{count}} file selected · ', '{{count}} files selected · '), { count: marked.count })}
                  <strong>{formatBytes(marked.size)}</strong> {t('insights.footerReclaimable', 'reclaimable')}
                </span>
              }
            >
              <button type="button" class="btn danger" data-testid="insights-delete-duplicates" disabled={busy || marked.count === 0} onClick={() => void deleteMarked()}>
                {busy ? t('insights.movingToTrash', 'Moving to Trash…') : t('insights.moveToTrashSize', 'Move to Trash ({{size}})', { size: formatBytes(marked.size) })}
              </button>
            </ActionFooter>
          </>
        ))}

      {tab === 'stale' && (
        <>
          <div class="insights-tier">
            <span>{t('insights.inactiveFor', 'Inactive for')}</span>
            {(['3mo', '6mo', '1yr'] as Tier[]).map((value) => (
              <button type="button" key={value} class={`button${tier === value ? ' active' : ''}`} aria-pressed={tier === value} onClick={() => setTier(value)}>
                {value === '3mo' ? t('insights.over3Months', '> 3 months') : value === '6mo' ? t('insights.over6Months', '> 6 months') : t('insights.over1Year', '> 1 year')}
              </button>
            ))}
            <span>{t('insights.filesSize', '{{count}} files · {{size}}', { count: tierInfo.count, size: formatBytes(tierInfo.total_size) })}</span>
            <SafetyPill safety="review" />
          </div>
          <SortControls fields={[{ key: 'name', label: 'Name' }, { key: 'size', label: 'Size' }, { key: 'date', label: 'Date' }]} state={staleRows} filterPlaceholder={t('insights.filterByName', 'Filter by name…')} />
          {staleRows.items.length === 0 ? (
            <div class="insights-empty">
              <h2 class="insights-heading">{t('insights.noFilesInTierTitle', 'Nothing This Old')}</h2>
              <p class="muted">{t('insights.noFilesInTier', 'No files in this age tier.')}</p>
            </div>
          ) : (
            <RowTable rows={staleRows.items} noun={t('insights.staleNoun', 'stale files')} testId="insights-stale" remeasureKey={`${tab}:${tier}`} onMenu={openMenu} />
          )}
        </>
      )}

      {tab === 'junk' && (
        <>
          <div class="insights-junk-head">
            <span>
              {t('insights.junkSummary', '{{count}} junk items · Caches {{caches}}, Logs {{logs}}', {
                count: report.junk_items.length,
                caches: formatBytes(report.caches.total_size),
                logs: formatBytes(report.logs.total_size),
              })}
            </span>
            <SafetyPill safety="safe" />
            <button type="button" class="btn danger" data-testid="insights-clean-junk" disabled={busy || report.junk_items.length === 0} onClick={() => void cleanSafeJunk()}>
              {busy ? t('insights.cleaning', 'Cleaning…') : t('insights.cleanSafeJunk', 'Clean safe junk')}
            </button>
          </div>
          <SortControls fields={[{ key: 'name', label: 'Name' }, { key: 'size', label: 'Size' }]} state={junkRows} filterPlaceholder={t('insights.filterByName', 'Filter by name…')} />
          {junkRows.items.length === 0 ? (
            <div class="insights-empty">
              <h2 class="insights-heading">{t('insights.allClean', 'All clean 🎉')}</h2>
              <p class="muted">{t('insights.allCleanBody', 'No removable caches or junk were found in this analysis.')}</p>
            </div>
          ) : (
            <ul class="insights-junk" data-testid="insights-junk">
              {junkView.shown.map((item) => (
                <li key={item.path}>
                  <span><DiskName text={item.name} /></span>
                  <span class="muted" title={nameTip(item.path)}>
                    {wireDisplayText(item.description)}
                  </span>
                  <span>{formatBytes(item.size)}</span>
                </li>
              ))}
            </ul>
          )}
          {junkView.collapsible && (
            <ShowAllButton expanded={junkExpanded} hiddenCount={junkView.hiddenCount} totalCount={junkRows.items.length} noun={t('insights.junkNoun', 'junk items')} onToggle={() => setJunkExpanded((e) => !e)} />
          )}
        </>
      )}

      {tab === 'large' && (
        <>
          <SortControls fields={[{ key: 'name', label: 'Name' }, { key: 'size', label: 'Size' }, { key: 'date', label: 'Date' }]} state={largeRows} filterPlaceholder={t('insights.filterByName', 'Filter by name…')} />
          {largeRows.items.length === 0 ? (
            <div class="insights-empty">
              <h2 class="insights-heading">{t('insights.noLargeFilesTitle', 'No Large Files')}</h2>
              <p class="muted">{t('insights.noLargeFiles', 'No files ≥ 50 MB found.')}</p>
            </div>
          ) : (
            <RowTable rows={largeRows.items} noun={t('insights.largeNoun', 'large files')} testId="insights-large" remeasureKey={tab} onMenu={openMenu} />
          )}
        </>
      )}

      <ShowAllDock />
      {status && (
        <Modal>
          <div class="modal insights-status" role="status">
            <span class="spinner" aria-hidden="true" />
            <h2 class="insights-heading">{t('insights.cleaning', 'Cleaning…')}</h2>
            <p>{status}</p>
          </div>
        </Modal>
      )}
      <ItemActions
        queue={queue}
        menu={menu}
        onCloseMenu={() => setMenu(null)}
        trash={{ title: t('insights.moveToTrashTitle', 'Move to Trash?'), confirmLabel: t('insights.moveToTrash', 'Move to Trash'), onTrashed: forgetPath }}
        onQueueTrashed={forgetPath}
        onQueueDeleted={() => {}}
        onError={setError}
      />
    </div>
  );
}
