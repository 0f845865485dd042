// System Junk: scan every junk category, let the user tick items, show the dry run, move the
// confirmed items to the Trash and report what went.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { cleanJunkItems, cleanJunkItemsDryRun, scanSystemJunk } from '../shared/commands/wrappers';
import { newScanId } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { wireDisplayText } from '../shared/names/wireNames';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ReclaimHeadline } from '../shared/blocks/ReclaimHeadline';
import { ScanCta, ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { FullDiskAccessSkipBanner } from '../shared/blocks/FullDiskAccessSkipBanner';
import { ScanProgress } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { SortControls } from '../shared/lists/SortControls';
import { activeField, sortState, sumPositive } from '../shared/lists/sorting';
import { dryRunPreview } from '../shared/dialogs/dryRunPreview';
import { TrashPreview } from '../shared/dialogs/TrashPreviewDialog';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { SCAN_CANCELLED, ScanRunner } from '../shared/scan/scanRunner';
import { estimateForCard, reclaimEstimates } from '../shared/scan/reclaimEstimates';
import {
  allItems, itemCleanPaths, junkSortFields, pathsToClean, readJunkCleanReply, recommendedItems, selectedItems, selectedPaths, setItems, triState, visibleItems,
  withoutCleaned, type JunkCategory, type JunkItem, type Selection, type VolumeTrashShare,
} from './junkModel';
import { JunkCategoryCard } from './JunkCategoryCard';

export interface GuidedCleanup {
  limited: boolean;
}

export interface JunkViewProps {
  // The shell's runner keeps a result while the view is hidden; without one the view keeps its own.
  runner?: ScanRunner<JunkCategory[]>;
  guidedCleanup?: GuidedCleanup | null;
  onGuideEnd?: () => void;
  onOpenHistory: () => void;
}

// The intro cards that have an estimate, asked before the first scan.
const ESTIMATE_IDS = ['caches', 'downloads', 'trash'];

interface Receipt {
  count: number;
  bytes: number;
  volumeTrash: VolumeTrashShare[];
}

const scanJunk = (includeLanguagePacks: boolean, scanId: string) => scanSystemJunk(includeLanguagePacks, scanId) as Promise<JunkCategory[]>;

export function JunkView({ runner: shellRunner, guidedCleanup, onGuideEnd, onOpenHistory }: JunkViewProps) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<JunkCategory[]>(), [shellRunner]);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [selection, setSelection] = useState<Selection>({});
  const [collapsed, setCollapsed] = useState<Record<string, boolean>>({});
  const [languagePacks, setLanguagePacks] = useState(false);
  const sortFields = junkSortFields(t('junk.sortSize', 'Size'), t('junk.sortName', 'Name'));
  const sort = sortState(sortFields);
  const [cleaning, setCleaning] = useState(false);
  const [cleanError, setCleanError] = useState<string | null>(null);
  const [receipt, setReceipt] = useState<Receipt | null>(null);
  const [preview, previewControl] = dryRunPreview(cleanJunkItemsDryRun);
  const receiptHeading = useRef<HTMLHeadingElement>(null);
  const recommendButton = useRef<HTMLButtonElement>(null);
  const estimates = reclaimEstimates(ESTIMATE_IDS, result === null);

  const items = result ? allItems(result) : [];
  // Sorting a category of 100,000 items takes a while; a tick changes nothing the order depends on.
  const shownItems = useMemo(
    () => new Map((result ?? []).map((category) => [category, visibleItems(category.items, sort.query, activeField(sortFields, sort.activeKey), sort.dir)])),
    [result, sort.query, sort.activeKey, sort.dir],
  );
  const selected = result ? selectedItems(result, selection) : [];
  const paths = result ? selectedPaths(result, selection) : [];
  const reclaimable = sumPositive(selected, (i) => i.size);
  const busy = scanning || cleaning || preview.loading;
  const guided = guidedCleanup ?? null;
  const recommended = result && guided ? recommendedItems(result) : [];

  useEffect(() => {
    if (!guided) return;
    setSelection({});
    sort.setQuery('');
    setCollapsed({});
    setCleanError(null);
    setReceipt(null);
    recommendButton.current?.focus();
  }, [guided]);

  useEffect(() => {
    if (receipt) receiptHeading.current?.focus();
  }, [receipt]);

  const scan = () => {
    onGuideEnd?.();
    setReceipt(null);
    void runner.run((scanId) => scanJunk(languagePacks, scanId), () => setSelection({}));
  };

  const openPreview = (requested: string[]) => {
    setCleanError(null);
    previewControl.show(requested);
  };

  const quietRescan = () => void runner.refresh(() => scanJunk(languagePacks, newScanId()), () => setSelection({}));

  const confirm = async () => {
    const shown = preview.preview;
    if (!shown || !result) return;
    const toClean = pathsToClean(shown.paths, paths);
    if (toClean.length === 0) return;
    previewControl.close();
    setCleaning(true);
    setReceipt(null);
    setCleanError(null);
    try {
      const reply = readJunkCleanReply(await cleanJunkItems(toClean));
      // What the application holds open stayed in place; what went into a volume's own Trash
      // frees nothing until that Trash is emptied.
      const moved = toClean.filter((path) => !reply.inUse.includes(path));
      const waiting = sumPositive(reply.volumeTrash, (share) => share.bytes);
      announceCleaned(Math.max(0, shown.total_bytes - waiting));
      runner.setResult(withoutCleaned(runner.result.value ?? result, moved));
      setSelection({});
      setReceipt({ count: moved.length, bytes: shown.total_bytes, volumeTrash: reply.volumeTrash });
    } catch (failure) {
      const message = failureText(failure);
      if (!message.includes(SCAN_CANCELLED)) setCleanError(message);
      quietRescan();
    } finally {
      setCleaning(false);
    }
  };

  const reviewRecommended = () => {
    const chosen = recommended;
    setSelection(setItems({}, chosen, true));
    openPreview(chosen.flatMap(itemCleanPaths));
  };

  const globalState = triState(items, selection);

  const introCards: ScanPreviewCard[] = [
    { icon: 'broom', name: t('junk.catCaches', 'Caches & Logs'), desc: t('junk.catCachesDesc', 'Rebuildable app caches and old log files'), ...estimateForCard(estimates, 'caches') },
    { icon: 'download', name: t('junk.catDownloads', 'Downloads'), desc: t('junk.catDownloadsDesc', 'Stale installers and large downloaded files'), ...estimateForCard(estimates, 'downloads') },
    { icon: 'package', name: t('junk.catInstallers', 'Leftover Installers'), desc: t('junk.catInstallersDesc', 'Mobile build artifacts and old packages') },
    { icon: 'folder', name: t('junk.catOldFolders', 'Old Large Folders'), desc: t('junk.catOldFoldersDesc', 'Big folders untouched for 60+ days') },
    { icon: 'trash', name: t('junk.catTrash', 'Trash Bin'), desc: t('junk.catTrashDesc', 'Files already in your Trash'), ...estimateForCard(estimates, 'trash') },
    { icon: 'sparkles', name: t('junk.catMore', 'And more'), desc: t('junk.catMoreDesc', 'Dev, chat & browser caches, bytecode') },
  ];

  let body;
  if (!result && !(scanError && !scanning))
    body = (
      <ScanIntro
        icon="trash"
        title={t('junk.heroTitle', 'Scan Your Mac for Junk')}
        body={t('junk.heroBody', 'Find unnecessary files taking up space on your device.')}
        cta={<ScanCta label={t('junk.heroCta', 'Scan Now')} onClick={scan} />}
        scanning={scanning}
        progress={<ScanProgress label={t('junk.scanningForJunk', 'Scanning for system junk…')} elapsedMs={runner.elapsedMs.value} onCancel={() => runner.cancel()} />}
        previewLabel={t('junk.previewLabel', "What we'll look for")}
        previews={introCards}
        footer={t('junk.previewFoot', 'Everything you remove goes to the Trash — fully recoverable.')}
      />
    );
  else if (!scanning && scanError && items.length === 0) body = <ScanFailedState message={scanError} onRetry={scan} />;
  else if (result && items.length === 0 && !receipt && !scanning)
    body = <EmptyState variant="zero-junk" title={t('junk.allCleanTitle', 'All Clean')} body={t('junk.allCleanBody', 'No removable junk was found in the scanned categories.')} />;
  else if (result)
    body = (
      <div class="junk-results">
        <ErrorBanner testId="junk-error">{cleanError ?? scanError}</ErrorBanner>
        {scanning && <ScanProgress label={t('junk.rescanningForJunk', 'Rescanning for system junk…')} elapsedMs={runner.elapsedMs.value} onCancel={() => runner.cancel()} />}
        {guided && recommended.length > 0 && !receipt ? (
          <div class="card recommended-card">
            <h2>{t('firstCleanup.recommended', 'Recommended cleanup')}</h2>
            <p>{t('firstCleanup.recommendedDetail', 'Start with {{size}} in caches and logs. You can also select items individually below.', { size: formatBytes(sumPositive(recommended, (i) => i.size)) })}</p>
            <button ref={recommendButton} type="button" class="btn large primary" disabled={busy} onClick={reviewRecommended}>
              {t('firstCleanup.reviewRecommended', 'Review Recommendations')}
            </button>
          </div>
        ) : (
          items.length > 0 && (
            <ReclaimHeadline
              bytes={sumPositive(items, (i) => i.size)}
              detail={t('reclaim.junkDetail', 'That is everything this scan found. Pick what goes to the Trash; it stays recoverable until you empty it.')}
            />
          )
        )}
        {items.length > 0 && (
          <>
            <SortControls fields={sortFields} state={sort} filterPlaceholder={t('junk.filterPlaceholder', 'Filter junk items…')} disabled={busy} />
            <label class="select-all">
              <TriCheckbox
                state={globalState}
                data-testid="junk-select-all"
                onChange={() => setSelection(setItems(selection, items, globalState !== 'all'))}
              />
              {t('junk.selectAllEveryCategory', 'Select all')}{' '}
              <span class="muted">{t('junk.selectedCount', '({{selected}} / {{total}} selected)', { selected: selected.length, total: items.length })}</span>
            </label>
          </>
        )}
        {result.map((category) => (
          <JunkCategoryCard
            category={category}
            shown={shownItems.get(category)!}
            selection={selection}
            expanded={collapsed[category.id] !== true}
            onToggleExpanded={() => setCollapsed({ ...collapsed, [category.id]: collapsed[category.id] !== true })}
            onSelect={(chosen: JunkItem[], on: boolean) => setSelection(setItems(selection, chosen, on))}
          />
        ))}
      </div>
    );

  return (
    <div class="view junk-view">
      <PageHeader
        title={t('junk.title', 'System Junk')}
        subtitle={t('junk.subtitle', 'Find unnecessary caches and files taking up space on your device.')}
        actions={
          <>
            <label class="checkbox-label">
              <input type="checkbox" checked={languagePacks} disabled={busy} onChange={() => setLanguagePacks(!languagePacks)} />
              {t('junk.languagePacks', 'Language packs')}
            </label>
            <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('junk.scanning', 'Scanning…')} disabled={busy} onClick={scan} testId="junk-scan" />
          </>
        }
      />
      {receipt && (
        <section class="card receipt" data-testid="junk-receipt">
          <h2 ref={receiptHeading} tabIndex={-1}>
            {t('firstCleanup.receiptHeading', 'Cleanup complete')}
          </h2>
          <p>{t('firstCleanup.moved', receipt.count === 1 ? '{{count}} item moved to Trash' : '{{count}} items moved to Trash', { count: receipt.count })}</p>
          {receipt.bytes > 0 && <p class="muted">{t('firstCleanup.estimatedSize', '{{size}} estimated size', { size: formatBytes(receipt.bytes) })}</p>}
          <p class="muted">{t('firstCleanup.trashNote', 'These items still take up space in Trash. You can restore them from History until Trash is emptied.')}</p>
          {receipt.volumeTrash.map((share) => (
            <p class="muted" data-testid="junk-volume-trash">
              {t('junk.volumeTrashNote', '{{size}} went into the Trash of the volume at {{path}} and is freed only when that Trash is emptied.', {
                size: formatBytes(share.bytes),
                path: wireDisplayText(share.top),
              })}
            </p>
          ))}
          <button type="button" class="button" onClick={onOpenHistory}>
            {t('audit.viewHistory', 'View in History')}
          </button>
        </section>
      )}
      {guided?.limited && !receipt && <FullDiskAccessSkipBanner />}
      {body}
      {items.length > 0 && (
        <SelectionFooter
          count={selected.length}
          bytes={reclaimable}
          selectedLabel={t('junk.selected', 'selected')}
          actionLabel={cleaning ? t('junk.movingToTrash', 'Moving to Trash…') : t('audit.reviewTrash', 'Review for Trash ({{size}})', { size: formatBytes(reclaimable) })}
          actionTestId="junk-review"
          disabled={busy || paths.length === 0}
          onAction={() => openPreview(paths)}
        />
      )}
      <TrashPreview
        title={t('junk.previewTitle', 'Preview Junk Before Moving to Trash')}
        state={preview}
        onRetry={() => openPreview(preview.requested)}
        onCancel={previewControl.close}
        onConfirm={confirm}
      />
    </div>
  );
}
