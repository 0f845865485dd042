// App Uninstaller: the installed applications with their size and age, a review that removes an
// app with the leftovers the user keeps ticked in one cleanup, the drop zone that inspects an app
// first, and a tab of leftovers whose apps are gone.

import './apps.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { signal } from '@preact/signals';
import { cleanJunkItems, getAppLeftovers, getAppPkgReceipts, getInstalledApps, getOrphanedLeftovers, uninstallAppCompletely } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatDate, formatDateOrUnknown } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { confirmText, DiskName } from '../shared/names/diskNames';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { AppAvatar } from '../shared/blocks/AppAvatar';
import { EmptyState } from '../shared/blocks/EmptyState';
import { ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { SortControls } from '../shared/lists/SortControls';
import { activeField, orderList, sortState, sumPositive } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { ScanRunner } from '../shared/scan/scanRunner';
import { AppDropZone } from './AppDropZone';
import { OrphanedLeftoversTab } from './OrphanedLeftoversTab';
import { UninstallReview, type ReviewState } from './UninstallReview';
import { createRowDrag, type DropTarget } from './rowDrag';
import {
  ageText, appFilterText, appSortFields, chosenLeftovers, dimensionStart, initialSelection, isSystemPath, leftoverFilterText, leftoverSortFields,
  passesFilter, presets, unknownUsageCount, type AppLeftover, type Dimension, type InstalledApp, type OrphanedLeftover, type PkgReceipt,
} from './uninstallerModel';

export interface UninstallerViewProps {
  runner: ScanRunner<InstalledApp[]>;
  hasFullDiskAccess?: boolean | null;
}

type Tab = 'apps' | 'leftovers';

const ageLabel = (days: number) => {
  const age = ageText(days);
  return t(age.key, age.def, age.params);
};

export function UninstallerView({ runner, hasFullDiskAccess = null }: UninstallerViewProps) {
  const apps = runner.result.value;
  const loadingApps = runner.scanning.value;
  const error = runner.error.value;
  const [tab, setTab] = useState<Tab>('apps');
  const [dimension, setDimension] = useState<Dimension>('installed');
  const [minDays, setMinDays] = useState(0);
  const [review, setReview] = useState<ReviewState | null>(null);
  const [uninstalling, setUninstalling] = useState(false);
  const [orphans, setOrphans] = useState<OrphanedLeftover[] | null>(null);
  const [orphanSelection, setOrphanSelection] = useState<Set<string>>(new Set());
  const [loadingOrphans, setLoadingOrphans] = useState(false);
  const [cleaning, setCleaning] = useState(false);
  const [droppedPath, setDroppedPath] = useState<string | null>(null);
  const appFields = appSortFields({ name: t('uninstaller.sortName', 'Name'), size: t('uninstaller.sortSize', 'Size'), age: t('uninstaller.sortAge', 'Age') });
  const appSort = sortState(appFields);
  const leftoverFields = leftoverSortFields({ size: t('uninstaller.sortSize', 'Size'), name: t('uninstaller.sortName', 'Name'), location: t('uninstaller.sortLocation', 'Location') });
  const leftoverSort = sortState(leftoverFields);
  const drag = useMemo(() => createRowDrag(), []);
  const dropZone = useRef<HTMLElement | null>(null);
  const dropOver = useMemo(() => signal(false), []);
  const setError = (message: string | null) => runner.setError(message);

  const loadApps = () => runner.run(async () => (await getInstalledApps()) as InstalledApp[]);
  const loadOrphans = async () => {
    setLoadingOrphans(true);
    setError(null);
    try {
      setOrphans((await getOrphanedLeftovers()) as OrphanedLeftover[]);
      setOrphanSelection(new Set());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoadingOrphans(false);
    }
  };

  useEffect(() => {
    if (runner.result.value === null && !runner.scanning.value) void loadApps();
  }, []);
  useEffect(() => {
    if (tab === 'leftovers' && orphans === null && !loadingOrphans) void loadOrphans();
  }, [tab]);
  useEffect(() => {
    const target: DropTarget = {
      element: () => dropZone.current,
      over: dropOver,
      // A cleared value first, so dropping the same app again inspects it again.
      onDrop: (payload) => {
        setDroppedPath(null);
        requestAnimationFrame(() => setDroppedPath(payload.path));
      },
    };
    return drag.register(target);
  }, [drag]);

  const startReview = async (app: InstalledApp) => {
    setError(null);
    setReview({ app, leftovers: [], receipts: [], selected: {}, trashApp: true, loading: true });
    try {
      const [leftovers, receipts] = await Promise.all([
        getAppLeftovers(app.bundle_id, app.name) as Promise<AppLeftover[]>,
        (getAppPkgReceipts(app.bundle_id) as Promise<PkgReceipt[]>).catch(() => [] as PkgReceipt[]),
      ]);
      setReview({ app, leftovers, receipts, selected: initialSelection(leftovers), trashApp: true, loading: false });
    } catch (failure) {
      setReview(null);
      setError(failureText(failure));
    }
  };

  const uninstall = async () => {
    if (!review) return;
    const leftovers = chosenLeftovers(review.leftovers, review.selected);
    if (!review.trashApp && leftovers.length === 0) {
      setError(t('uninstaller.nothingSelectedError', 'Nothing selected — check the app or at least one leftover to remove.'));
      return;
    }
    const system = leftovers.filter(isSystemPath).length;
    const lines = [
      review.trashApp
        ? t('uninstaller.summaryUninstall', 'Move "{{name}}" and {{count}} leftover item(s) to the Trash?', { name: confirmText(review.app.name), count: leftovers.length })
        : t('uninstaller.summaryKeep', 'Keep "{{name}}" and move {{count}} leftover item(s) to the Trash?', { name: confirmText(review.app.name), count: leftovers.length }),
    ];
    if (system > 0)
      lines.push(
        t(
          'uninstaller.systemNote',
          "{{count}} item(s) are in the system-wide /Library folder (launch items, helper tools, support files). Brisklane never asks for administrator rights, so items macOS won't let it move will be reported as failed and left in place.",
          { count: system },
        ),
      );
    lines.push(t('uninstaller.recoverableNote', 'This is recoverable from the Trash.'));
    const confirmed = await askConfirm({
      title: review.trashApp ? t('uninstaller.confirmUninstallTitle', 'Uninstall app?') : t('uninstaller.confirmRemoveTitle', 'Remove leftovers?'),
      message: <div class="confirm-lines">{lines.map((line) => <p key={line}>{line}</p>)}</div>,
      confirmLabel: t('uninstaller.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setUninstalling(true);
    setError(null);
    try {
      await uninstallAppCompletely(review.app.path, leftovers, review.trashApp);
      setReview(null);
      void loadApps();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setUninstalling(false);
    }
  };

  const cleanOrphans = async () => {
    const chosen = (orphans ?? []).filter((o) => orphanSelection.has(o.path));
    if (chosen.length === 0) return;
    const size = sumPositive(chosen, (o) => o.size);
    const confirmed = await askConfirm({
      title: t('uninstaller.removeOrphanedTitle', chosen.length === 1 ? 'Remove {{count}} orphaned item?' : 'Remove {{count}} orphaned items?', { count: chosen.length }),
      message: (
        <RichText
          k="uninstaller.removeOrphanedBody"
          def="These files belong to applications that are no longer installed. This will free approximately <s>{{size}}</s>. Items are moved to the system Trash and can be restored until you empty it."
          params={{ size: formatBytes(size) }}
        />
      ),
      confirmLabel: t('uninstaller.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setCleaning(true);
    setError(null);
    const paths = chosen.map((o) => o.path);
    try {
      await cleanJunkItems(paths);
      setOrphans((list) => (list ?? []).filter((o) => !paths.includes(o.path)));
      setOrphanSelection((current) => new Set([...current].filter((path) => !paths.includes(path))));
    } catch (failure) {
      setError(failureText(failure));
      void loadOrphans();
    } finally {
      setCleaning(false);
    }
  };

  const list = apps ?? [];
  const filtered = list.filter((app) => passesFilter(app, dimension, minDays));
  const shownApps = orderList(filtered, activeField(appFields, appSort.activeKey), appSort.dir, appSort.query, appFilterText);
  const shownOrphans = orderList(orphans ?? [], activeField(leftoverFields, leftoverSort.activeKey), leftoverSort.dir, leftoverSort.query, leftoverFilterText);
  const unknownUsage = unknownUsageCount(list, dimension, minDays);
  const tabLoading = tab === 'apps' ? loadingApps : loadingOrphans;

  const subtitle =
    tab === 'apps'
      ? apps === null
        ? ''
        : t('uninstaller.subtitleApps', list.length === 1 ? '{{count}} application found' : '{{count}} applications found', { count: list.length })
      : orphans === null
        ? t('uninstaller.subtitleScanning', 'Scanning for leftovers…')
        : t('uninstaller.subtitleLeftovers', orphans.length === 1 ? '{{count}} orphaned item from deleted apps' : '{{count}} orphaned items from deleted apps', { count: orphans.length });

  const chooseDimension = (next: Dimension) => {
    setDimension(next);
    setMinDays(dimensionStart[next]);
  };

  return (
    <div class="view uninstaller-view">
      <PageHeader
        title={t('uninstaller.title', 'App Uninstaller')}
        subtitle={subtitle}
        actions={
          <button type="button" class="btn primary" data-scan-action disabled={tabLoading} onClick={() => void (tab === 'apps' ? loadApps() : loadOrphans())}>
            {tabLoading ? t('uninstaller.scanning', 'Scanning…') : t('common.refresh', 'Refresh')}
          </button>
        }
      />
      <div class="tab-row">
        <SegmentedControl role="tablist" aria-label={t('uninstaller.sectionAria', 'Uninstaller sections')}>
          <button type="button" role="tab" class={`button${tab === 'apps' ? ' active' : ''}`} aria-selected={tab === 'apps'} onClick={() => setTab('apps')}>
            {t('uninstaller.tabInstalledApps', 'Installed Apps')}
          </button>
          <button
            type="button"
            role="tab"
            class={`button${tab === 'leftovers' ? ' active' : ''}`}
            aria-selected={tab === 'leftovers'}
            title={t('uninstaller.tabLeftoversTitle', 'Residual files whose original app is no longer installed')}
            onClick={() => setTab('leftovers')}
          >
            {t('uninstaller.tabLeftovers', 'Leftovers')}
          </button>
        </SegmentedControl>
        {tab === 'leftovers' && orphans !== null && orphans.length > 0 && (
          <SortControls fields={leftoverFields} state={leftoverSort} filterPlaceholder={t('uninstaller.filterLeftoversPlaceholder', 'Filter leftovers…')} disabled={cleaning} />
        )}
      </div>
      {hasFullDiskAccess === false && <p class="hint">{t('uninstaller.fdaHint', 'Without Full Disk Access, some leftovers in protected folders may not be detected.')}</p>}
      <ErrorBanner>{error}</ErrorBanner>
      {tab === 'apps' ? (
        <>
          <AppDropZone onReview={(app) => void startReview(app)} dropTarget={{ ref: dropZone, over: dropOver.value }} droppedPath={droppedPath} />
          {drag.ghost.value && (
            <div class="row-drag-ghost" style={{ left: `${drag.ghost.value.x}px`, top: `${drag.ghost.value.y}px` }} aria-hidden="true">
              <DiskName text={drag.ghost.value.label} />
            </div>
          )}
          {list.length > 0 && (
            <div class="uninstaller-filters">
              <span class="muted">{t('uninstaller.showAppsBy', 'Show apps by')}</span>
              <SegmentedControl role="group" aria-label={t('uninstaller.filterDimensionAria', 'Filter dimension')}>
                <button type="button" class={`button${dimension === 'installed' ? ' active' : ''}`} disabled={loadingApps} title={t('uninstaller.installDateTip', 'Filter by how long ago each app was installed or updated')} onClick={() => chooseDimension('installed')}>
                  {t('uninstaller.installDate', 'Install date')}
                </button>
                <button type="button" class={`button${dimension === 'unused' ? ' active' : ''}`} disabled={loadingApps} title={t('uninstaller.lastUsedTip', 'Filter by how long ago each app was last opened')} onClick={() => chooseDimension('unused')}>
                  {t('uninstaller.lastUsed', 'Last used')}
                </button>
              </SegmentedControl>
              <span class="muted">{dimension === 'installed' ? t('uninstaller.installedOver', 'Installed over') : t('uninstaller.notOpenedIn', 'Not opened in')}</span>
              <SegmentedControl role="group">
                {presets[dimension].map((preset) => (
                  <button key={preset.days} type="button" class={`button${minDays === preset.days ? ' active' : ''}`} disabled={loadingApps} onClick={() => setMinDays(preset.days)}>
                    {t(preset.key, preset.def)}
                  </button>
                ))}
              </SegmentedControl>
              <SortControls fields={appFields} state={appSort} filterPlaceholder={t('uninstaller.filterAppsPlaceholder', 'Filter by name or bundle id…')} disabled={loadingApps} />
            </div>
          )}
          {unknownUsage > 0 && (
            <p class="hint">
              {t(
                'uninstaller.unknownUsage',
                unknownUsage === 1
                  ? "{{count}} app has no recorded last-opened date and isn't shown here. macOS only tracks usage for apps opened since it last indexed them."
                  : "{{count}} apps have no recorded last-opened date and aren't shown here. macOS only tracks usage for apps opened since it last indexed them.",
                { count: unknownUsage },
              )}
            </p>
          )}
          <AppList apps={apps} shown={shownApps} loading={loadingApps} elapsedMs={runner.elapsedMs.value} dimension={dimension} uninstalling={uninstalling} onReview={(app) => void startReview(app)} onPress={(event, app) => drag.press(event, { path: app.path, label: app.name })} />
        </>
      ) : (
        <OrphanedLeftoversTab list={orphans} shown={shownOrphans} selected={orphanSelection} loading={loadingOrphans} cleaning={cleaning} onSelect={setOrphanSelection} onClean={() => void cleanOrphans()} />
      )}
      {review && <UninstallReview review={review} uninstalling={uninstalling} onChange={setReview} onCancel={() => setReview(null)} onUninstall={() => void uninstall()} />}
    </div>
  );
}

interface AppListProps {
  apps: InstalledApp[] | null;
  shown: InstalledApp[];
  loading: boolean;
  elapsedMs: number;
  dimension: Dimension;
  uninstalling: boolean;
  onReview: (app: InstalledApp) => void;
  onPress: (event: PointerEvent, app: InstalledApp) => void;
}

function AppList({ apps, shown, loading, elapsedMs, dimension, uninstalling, onReview, onPress }: AppListProps) {
  if (loading && (apps === null || apps.length === 0))
    return <ScanProgressBlock label={t('uninstaller.discoveringApps', 'Discovering installed applications…')} elapsedMs={elapsedMs} />;
  if (apps === null) return null;
  if (apps.length === 0)
    return <EmptyState variant="no-results" title={t('uninstaller.noAppsTitle', 'No Applications Found')} body={t('uninstaller.noAppsBody', 'Nothing was discovered in the standard application folders.')} />;
  if (shown.length === 0)
    return <EmptyState variant="no-matches" title={t('uninstaller.noMatchesTitle', 'No Matches')} body={t('uninstaller.noMatchesBody', 'No applications match the current filter or age range.')} />;
  return (
    <ul class="app-list" data-testid="app-list">
      {shown.map((app) => (
        <li key={app.path} class="app-row" data-testid="app-row" data-path={app.path} title={t('uninstaller.dragToInspectTip', 'Drag onto “Drop an app here” to inspect it')} onPointerDown={(event) => onPress(event, app)}>
          <AppAvatar name={app.name} png={app.icon_png} />
          <div class="app-row-text">
            <span class="item-name"><DiskName text={app.name} /></span>
            <span class="muted">{(app.version ? `v${app.version}` : '—') + (app.bundle_id ? ` · ${app.bundle_id}` : '')}</span>
          </div>
          <AgeColumn app={app} dimension={dimension} />
          <span class="item-size">{formatBytes(app.app_size)}</span>
          <button type="button" class="button" disabled={uninstalling} onClick={() => onReview(app)}>
            {t('audit.reviewUninstall', 'Review Uninstall…')}
          </button>
        </li>
      ))}
    </ul>
  );
}

function AgeColumn({ app, dimension }: { app: InstalledApp; dimension: Dimension }) {
  if (dimension === 'installed')
    return (
      <span class="app-age" title={t('uninstaller.lastUpdatedTitle', 'Last updated {{date}}', { date: formatDate(app.modified) })}>
        {formatDate(app.modified)} <span class="muted">{ageLabel(app.age_days)}</span>
      </span>
    );
  return (
    <span class="app-age" title={t('uninstaller.lastOpenedTitle', 'Last opened {{date}}', { date: formatDateOrUnknown(app.last_used) })}>
      {formatDateOrUnknown(app.last_used)}{' '}
      <span class="muted">{app.days_since_used === null ? t('uninstaller.neverOpenedHere', 'never opened here') : ageLabel(app.days_since_used)}</span>
    </span>
  );
}
