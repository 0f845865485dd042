// Developer Junk: build output, package caches, Xcode data and Docker disks, with a size
// breakdown; picked items go to the Trash after a confirmation (the diff preview in developer
// mode).

import { useMemo, useState } from 'preact/hooks';
import { cleanJunkItems, scanDeveloperJunk } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { ActionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ScanCta, ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { ScanProgress } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { sumPositive } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { DiffPreviewDialog } from '../shared/dialogs/DiffPreviewDialog';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { ScanRunner } from '../shared/scan/scanRunner';
import { estimateForCard, reclaimEstimates } from '../shared/scan/reclaimEstimates';
import { setItems, triState, withoutCleaned, type JunkCategory, type JunkItem, type Selection } from '../junk/junkModel';
import { DevJunkCategoryCard } from './DevJunkCategoryCard';
import { categoryColour, DEFAULT_SORT, diffEntries, isExpanded, pressSort, shownCategories, type DevSort, type DevSortKey } from './devJunkModel';
import './devjunk.css';

export interface DevJunkViewProps {
  runner?: ScanRunner<JunkCategory[]>;
  developerMode?: boolean;
}

const ESTIMATE_IDS = ['xcode', 'devcaches'];

const scan = () => scanDeveloperJunk() as Promise<JunkCategory[]>;

function sortTip(sort: DevSort, key: DevSortKey): string {
  if (sort.key !== key) return key === 'size' ? t('devjunk.sortBySize', 'Sort by size') : t('devjunk.sortByName', 'Sort by name');
  if (key === 'size')
    return sort.dir === 'desc'
      ? t('devjunk.sortedSizeDesc', 'Sorted by size (descending) — click to reverse')
      : t('devjunk.sortedSizeAsc', 'Sorted by size (ascending) — click to reverse');
  return sort.dir === 'desc'
    ? t('devjunk.sortedNameDesc', 'Sorted by name (descending) — click to reverse')
    : t('devjunk.sortedNameAsc', 'Sorted by name (ascending) — click to reverse');
}


function SizeBreakdown({ shown, total }: { shown: JunkCategory[]; total: number }) {
  return (
    <section class="card devjunk-summary" data-testid="devjunk-summary">
      <p class="muted" title={t('devjunk.sizeEstimateTip', 'Conservative estimate of space available after emptying the Trash. Shared files and snapshots can change the result.')}>
        {t('devjunk.sizeEstimate', 'Estimated space to recover')}
      </p>
      <p class="devjunk-total">{formatBytes(total)}</p>
      <div class="devjunk-bar" aria-hidden="true">
        {shown.map((c) => (
          <span key={c.id} style={{ width: `${total > 0 ? (c.total_size / total) * 100 : 0}%`, background: categoryColour(c.id, shown) }} />
        ))}
      </div>
      <ul class="devjunk-legend">
        {shown.map((c) => (
          <li key={c.id}>
            <span class="devjunk-dot" style={{ background: categoryColour(c.id, shown) }} aria-hidden="true" />
            {c.label} · {formatBytes(c.total_size)}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function DevJunkView({ runner: shellRunner, developerMode = false }: DevJunkViewProps) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<JunkCategory[]>(), [shellRunner]);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [selection, setSelection] = useState<Selection>({});
  const [toggles, setToggles] = useState<Record<string, boolean>>({});
  const [sort, setSort] = useState<DevSort>(DEFAULT_SORT);
  const [cleaning, setCleaning] = useState(false);
  const [cleanError, setCleanError] = useState<string | null>(null);
  const [diffOpen, setDiffOpen] = useState(false);
  const estimates = reclaimEstimates(ESTIMATE_IDS, result === null);

  const shown = useMemo(() => shownCategories(result ?? [], sort), [result, sort]);
  const items = shown.flatMap((c) => c.items);
  const selected = items.filter((i) => selection[i.path] === true);
  const paths = selected.map((i) => i.path);
  const reclaimable = sumPositive(selected, (i) => i.size);
  const shownTotal = sumPositive(shown, (c) => c.total_size);
  const busy = scanning || cleaning;

  const startScan = () => void runner.run(() => scan(), () => setSelection({}));

  const cleanup = async () => {
    if (paths.length === 0) return;
    setDiffOpen(false);
    setCleaning(true);
    setCleanError(null);
    try {
      await cleanJunkItems(paths);
      announceCleaned(reclaimable);
      runner.setResult(withoutCleaned(runner.result.value ?? [], paths));
      setSelection({});
    } catch (failure) {
      setCleanError(failureText(failure));
      void runner.refresh(() => scan(), () => setSelection({}));
    } finally {
      setCleaning(false);
    }
  };

  const confirmCleanup = async () => {
    if (developerMode) {
      setDiffOpen(true);
      return;
    }
    const count = paths.length;
    const confirmed = await askConfirm({
      title: t('devjunk.confirmTitle', count === 1 ? 'Move {{count}} item to Trash?' : 'Move {{count}} items to Trash?', { count }),
      message: (
        <p>
          <RichText
            k="devjunk.confirmEstimateBody"
            def="The selected items may recover an estimated <s>{{size}}</s> after you empty the Trash. This conservative estimate excludes shared data that may be recoverable too. Actual free space may change due to other disk activity. Quit Docker Desktop before moving Docker items."
            params={{ size: formatBytes(reclaimable) }}
          />
        </p>
      ),
      confirmLabel: t('devjunk.moveToTrash', 'Move to Trash'),
      cancelLabel: t('devjunk.cancel', 'Cancel'),
      tone: 'danger',
      trashAction: true,
    });
    if (confirmed) await cleanup();
  };

  const globalState = triState(items, selection);
  const introCards: ScanPreviewCard[] = [
    { icon: 'package', name: t('devjunk.catDocker', 'Docker'), desc: t('devjunk.catDockerDesc', 'Docker.raw virtual disk and build caches') },
    { icon: 'folder', name: t('devjunk.catNode', 'node_modules'), desc: t('devjunk.catNodeDesc', 'Large and orphaned dependency folders') },
    { icon: 'code', name: t('devjunk.catXcode', 'Xcode'), desc: t('devjunk.catXcodeDesc', 'DerivedData, device support, archives'), ...estimateForCard(estimates, 'xcode') },
    { icon: 'code', name: t('devjunk.catPython', 'Python & Conda'), desc: t('devjunk.catPythonDesc', 'Environments, pip caches, __pycache__') },
    { icon: 'download', name: t('devjunk.catPkgCaches', 'Package Caches'), desc: t('devjunk.catPkgCachesDesc', 'Homebrew, Cargo, Gradle download caches'), ...estimateForCard(estimates, 'devcaches') },
    { icon: 'sparkles', name: t('devjunk.catMore', 'And more'), desc: t('devjunk.catMoreDesc', 'IDE caches and other regenerable files') },
  ];

  let body;
  if (!result && !(scanError && !scanning))
    body = (
      <ScanIntro
        icon="trash"
        title={t('devjunk.heroTitle', 'Scan For Developer Junk')}
        body={t('devjunk.heroBody', 'Reclaim space from build artifacts, caches, dependencies, Docker data, and other regenerable developer files.')}
        cta={<ScanCta label={t('devjunk.heroCta', 'Scan Now')} onClick={startScan} />}
        scanning={scanning}
        progress={<ScanProgress label={t('devjunk.scanningProgress', 'Scanning developer junk…')} elapsedMs={runner.elapsedMs.value} />}
        previewLabel={t('devjunk.previewLabel', "What we'll look for")}
        previews={introCards}
        footer={t('devjunk.previewFoot', 'Everything you remove goes to the Trash — fully recoverable.')}
      />
    );
  else if (!scanning && scanError && items.length === 0) body = <ScanFailedState message={scanError} onRetry={startScan} />;
  else
    body = (
      <div class="junk-results devjunk-results">
        <ErrorBanner testId="devjunk-error">{cleanError ?? scanError}</ErrorBanner>
        {scanning && <ScanProgress label={t('devjunk.rescanningProgress', 'Rescanning developer junk…')} elapsedMs={runner.elapsedMs.value} />}
        {items.length === 0 && !scanning ? (
          <EmptyState variant="zero-junk" title={t('devjunk.allCleanTitle', 'All Clean')} body={t('devjunk.allCleanBody', 'No removable junk was found in the scanned categories.')} />
        ) : (
          items.length > 0 && (
            <>
              <SizeBreakdown shown={shown} total={shownTotal} />
              <div class="devjunk-controls">
                <label class="select-all">
                  <TriCheckbox
                    state={globalState}
                    aria-label={t('devjunk.selectAllAria', 'Select all developer junk')}
                    disabled={busy}
                    data-testid="devjunk-select-all"
                    onChange={() => setSelection(setItems(selection, items, globalState !== 'all'))}
                  />
                  {t('devjunk.selectAll', 'Select all')}{' '}
                  <span class="muted">{t('devjunk.selectedCount', '({{selected}} / {{total}} selected)', { selected: selected.length, total: items.length })}</span>
                </label>
                <div class="devjunk-sort" role="group" aria-label={t('devjunk.sortByAria', 'Sort by')}>
                  {(['size', 'name'] as const).map((key) => (
                    <button
                      type="button"
                      class={`button sort-field${sort.key === key ? ' active' : ''}`}
                      aria-pressed={sort.key === key}
                      title={sortTip(sort, key)}
                      onClick={() => setSort(pressSort(sort, key))}
                    >
                      {key === 'size' ? t('devjunk.size', 'Size') : t('devjunk.name', 'Name')}
                      {sort.key === key ? (sort.dir === 'desc' ? ' ↓' : ' ↑') : ''}
                    </button>
                  ))}
                </div>
              </div>
              {shown.map((category) => (
                <DevJunkCategoryCard
                  key={category.id}
                  category={category}
                  colour={categoryColour(category.id, shown)}
                  selection={selection}
                  expanded={isExpanded(category.id, shown, toggles)}
                  busy={busy}
                  onToggleExpanded={() => setToggles({ ...toggles, [category.id]: !isExpanded(category.id, shown, toggles) })}
                  onSelect={(chosen: JunkItem[], on: boolean) => setSelection(setItems(selection, chosen, on))}
                />
              ))}
            </>
          )
        )}
      </div>
    );

  const diff = diffOpen ? diffEntries(shown, selection, t('devjunk.preservedNote', 'preserved (not selected)')) : null;
  return (
    <div class="view devjunk-view">
      <PageHeader
        title={t('devjunk.title', 'Developer Junk')}
        subtitle={t('devjunk.subtitle', 'Reclaim space from build artifacts, caches, dependencies, and Docker data.')}
        actions={
          <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('devjunk.scanning', 'Scanning…')} scanLabel={t('devjunk.scan', 'Scan')} disabled={busy} onClick={startScan} testId="devjunk-scan" />
        }
      />
      {body}
      {result && (
        <ActionFooter
          summary={
            <>
              {selected.length} {t('devjunk.selected', 'selected')} · {formatBytes(reclaimable)}
              {shown.some((c) => c.id === 'docker-junk') && (
                <span class="muted devjunk-docker-hint">{t('devjunk.dockerHint', 'Quit Docker Desktop before removing Docker items')}</span>
              )}
            </>
          }
        >
          <button type="button" class="btn large danger" disabled={busy || paths.length === 0} onClick={() => void confirmCleanup()} data-testid="devjunk-clean">
            {cleaning ? t('devjunk.movingToTrash', 'Moving to Trash…') : t('devjunk.moveToTrashSize', 'Move to Trash ({{size}})', { size: formatBytes(reclaimable) })}
          </button>
        </ActionFooter>
      )}
      {diff && (
        <DiffPreviewDialog
          title={t('devjunk.diffTitle', 'Developer Junk Cleanup')}
          reclaimed={diff.reclaimed}
          preserved={diff.preserved}
          busy={cleaning}
          onCancel={() => setDiffOpen(false)}
          onExecute={() => void cleanup()}
        />
      )}
    </div>
  );
}
