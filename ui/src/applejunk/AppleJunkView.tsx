// Mail & Photos Junk: the attachment copies Mail saves and the caches Photos rebuilds, in two
// tabs that share one selection; the shown tab's picked files go to the Trash after a
// confirmation.

import { useMemo, useState } from 'preact/hooks';
import { cleanAppleJunkItems, scanMailAttachments, scanPhotosDerivatives } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ScanButton } from '../shared/blocks/ScanButton';
import { SelectionFooter } from '../shared/blocks/ActionFooter';
import { ActionNote } from '../shared/blocks/ActionNote';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { FullDiskAccessSkipBanner } from '../shared/blocks/FullDiskAccessSkipBanner';
import { ScanCta, ScanIntro, type ScanPreviewCard } from '../shared/blocks/ScanIntro';
import { ScanProgress, ScanProgressBlock } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { FileTable } from '../shared/lists/FileTable';
import { SortControls } from '../shared/lists/SortControls';
import { sortableList, sumPositive, type SortField } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { openFileMenu } from '../shared/queue/fileMenu';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { ScanRunner } from '../shared/scan/scanRunner';
import { estimateForCard, reclaimEstimates } from '../shared/scan/reclaimEstimates';
import { withoutPaths } from '../chatattach/chatModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { ShowAllDock } from '../shared/lists/ShowAllButton';
import './applejunk.css';

export interface AppleJunkItem {
  path: string;
  name: string;
  size: number;
  kind: string; // "mail-attachment" or "photos-derivative"
}

export interface AppleJunkResult {
  mail: AppleJunkItem[];
  photos: AppleJunkItem[];
}

export type AppleJunkTab = 'mail' | 'photos';

export interface AppleJunkViewProps {
  runner?: ScanRunner<AppleJunkResult>;
  hasFullDiskAccess?: boolean | null;
}

const scanBoth = async (): Promise<AppleJunkResult> => {
  const [mail, photos] = await Promise.all([scanMailAttachments(), scanPhotosDerivatives()]);
  return { mail: mail as AppleJunkItem[], photos: photos as AppleJunkItem[] };
};

const tabTexts = (tab: AppleJunkTab) =>
  tab === 'mail'
    ? {
        label: t('applejunk.mailLabel', 'Mail attachment copies'),
        emptyTitle: t('applejunk.mailEmptyTitle', 'No Mail attachments found'),
        emptyBody: t('applejunk.mailEmptyBody', 'Mail has no saved attachment copies on this Mac, or Mail is not set up.'),
        done: t('applejunk.mailDone', 'Attachment copies moved to Trash. Your emails still contain the originals — empty the Trash to free the space.'),
        confirm: (count: number) =>
          t(
            'applejunk.confirmMail',
            count === 1
              ? 'Move {{count}} saved attachment copy to the Trash? Your emails are not deleted — the attachments stay in Mail and will be downloaded again if you open them. Space is freed when you empty the Trash.'
              : 'Move {{count}} saved attachment copies to the Trash? Your emails are not deleted — the attachments stay in Mail and will be downloaded again if you open them. Space is freed when you empty the Trash.',
            { count },
          ),
      }
    : {
        label: t('applejunk.photosLabel', 'Photos cache'),
        emptyTitle: t('applejunk.photosEmptyTitle', 'No Photos cache to clear'),
        emptyBody: t('applejunk.photosEmptyBody', 'Photos has no regenerable derivatives or render caches to clear, or no Photos library exists on this Mac.'),
        done: t('applejunk.photosDone', 'Moved to Trash (recoverable)'),
        confirm: (count: number) =>
          t(
            'applejunk.confirmPhotos',
            count === 1
              ? 'Move {{count}} item to the Trash? They can be restored from the Trash until you empty it.'
              : 'Move {{count}} items to the Trash? They can be restored from the Trash until you empty it.',
            { count },
          ),
      };

function TabNote({ tab }: { tab: AppleJunkTab }) {
  return tab === 'mail' ? (
    <ActionNote summary={t('audit.mailActionNote', 'Downloaded copies go to Trash. Email and attachments stay in Mail.')}>
      {t(
        'applejunk.mailSafety',
        "These are copies Mail saves when you open or preview an attachment. Removing them doesn't delete any email — the attachment stays in the message (and on your mail server), and Mail re-downloads it if you open it again. To remove an attachment for good, delete the email or use Message → Remove Attachments in Mail.",
      )}
    </ActionNote>
  ) : (
    <ActionNote summary={t('audit.photosActionNote', 'Only rebuildable Photos caches go to Trash.')}>
      {t('applejunk.photosSafety', 'These are regenerable thumbnails and render caches — Photos rebuilds them as needed. Your originals and library database are never touched.')}
    </ActionNote>
  );
}

export function AppleJunkView({ runner: shellRunner, hasFullDiskAccess = null }: AppleJunkViewProps) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<AppleJunkResult>(), [shellRunner]);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [tab, setTab] = useState<AppleJunkTab>('mail');
  const [selection, setSelection] = useState<Record<string, boolean>>({});
  const [cleaningTab, setCleaningTab] = useState<AppleJunkTab | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const estimates = reclaimEstimates(['mail', 'photos'], result === null);
  const fields: SortField<AppleJunkItem>[] = [
    { key: 'name', label: t('applejunk.colName', 'Name'), get: (i) => i.name, defaultDir: 'asc' },
    { key: 'size', label: t('applejunk.colSize', 'Size'), get: (i) => i.size, defaultDir: 'desc' },
  ];
  const files = result ? result[tab] : [];
  const list = sortableList(files, fields, (i) => `${i.name} ${i.path}`);
  const selected = files.filter((i) => selection[i.path] === true);
  const selectedSize = sumPositive(selected, (i) => i.size);
  const busy = scanning || cleaningTab !== null;
  const texts = tabTexts(tab);
  const accessOff = hasFullDiskAccess === false;
  const tabState = selected.length === 0 ? 'none' : selected.length === files.length ? 'all' : 'some';

  const startScan = () => {
    setNotice(null);
    void runner.run(() => scanBoth(), () => setSelection({}));
  };

  const remove = async () => {
    if (selected.length === 0) return;
    const paths = selected.map((i) => i.path);
    const shownTab = tab;
    const confirmed = await askConfirm({
      title: t('applejunk.confirmTitle', 'Move to the Trash?'),
      message: tabTexts(shownTab).confirm(paths.length),
      confirmLabel: t('applejunk.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setCleaningTab(shownTab);
    setError(null);
    setNotice(null);
    try {
      await cleanAppleJunkItems(paths);
      announceCleaned(selectedSize);
      const current = runner.result.value ?? { mail: [], photos: [] };
      runner.setResult({ mail: withoutPaths(current.mail, paths), photos: withoutPaths(current.photos, paths) });
      setSelection({});
      setNotice(tabTexts(shownTab).done);
    } catch (failure) {
      setError(failureText(failure));
      void runner.refresh(scanBoth, () => setSelection({}));
    } finally {
      setCleaningTab(null);
    }
  };

  const showMenu = (item: AppleJunkItem, x: number, y: number) =>
    void openFileMenu(item.path, x, y, {
      reveal: t('applejunk.menuReveal', 'Reveal in Finder'),
      quickLook: t('applejunk.menuQuickLook', 'Quick Look'),
    }).catch((failure) => setError(failureText(failure)));

  const introCards: ScanPreviewCard[] = [
    { icon: 'mail', name: t('applejunk.prevMailName', 'Mail attachment copies'), desc: t('applejunk.prevMailDesc', 'Saved previews Mail re-downloads on demand'), ...estimateForCard(estimates, 'mail') },
    { icon: 'image', name: t('applejunk.prevThumbsName', 'Photos thumbnails'), desc: t('applejunk.prevThumbsDesc', 'Regenerable preview thumbnails'), ...estimateForCard(estimates, 'photos') },
    { icon: 'film', name: t('applejunk.prevRenderName', 'Render caches'), desc: t('applejunk.prevRenderDesc', 'Photos rebuilds these as needed') },
  ];

  let body;
  if (scanning && result) body = <ScanProgressBlock label={t('applejunk.scanningLibraries', 'Scanning Mail and Photos libraries…')} elapsedMs={runner.elapsedMs.value} />;
  else if (!result && scanError && !scanning) body = <ScanFailedState message={scanError} onRetry={startScan} />;
  else if (!result)
    body = (
      <ScanIntro
        icon="mail"
        title={t('applejunk.heroTitle', 'Scan Mail & Photos Libraries')}
        body={t('applejunk.heroBody', "Scan to find Mail's saved attachment copies and regenerable Photos thumbnails and render caches you can safely reclaim.")}
        cta={<ScanCta label={t('applejunk.heroCta', 'Scan Now')} onClick={startScan} />}
        scanning={scanning}
        progress={<ScanProgress label={t('applejunk.scanningLibraries', 'Scanning Mail and Photos libraries…')} elapsedMs={runner.elapsedMs.value} />}
        previewLabel={t('applejunk.previewLabel', "WHAT WE'LL LOOK FOR")}
        previews={introCards}
        footer={t('applejunk.previewFoot', 'Your originals, emails and library database are never touched — everything goes to the Trash first.')}
      />
    );
  else if (files.length === 0)
    body = <EmptyState variant="no-results" title={accessOff ? t('audit.noAccessibleFiles', 'No accessible files found') : texts.emptyTitle} body={texts.emptyBody} />;
  else if (list.items.length === 0)
    body = <EmptyState variant="no-matches" title={t('applejunk.noMatchTitle', 'No Matches')} body={t('applejunk.noMatchBody', 'No files match the current filter text.')} />;
  else
    body = (
      <FileTable
        testId="applejunk-table"
        rows={list.items}
        rowKey={(i) => i.path}
        header={
          <TriCheckbox
            state={tabState}
            aria-label={t('common.selectAll', 'Select all')}
            disabled={busy}
            onChange={() => {
              const next = { ...selection };
              for (const file of files) next[file.path] = tabState !== 'all';
              setSelection(next);
            }}
          />
        }
        columns={[
          { key: 'name', label: t('applejunk.colName', 'Name'), cell: (i) => <span title={nameTip(i.name)}><DiskName text={i.name} /></span> },
          { key: 'path', label: t('applejunk.colPath', 'Path'), cell: (i) => <span title={nameTip(i.path)}><DiskName text={i.path} /></span> },
          { key: 'size', label: t('applejunk.colSize', 'Size'), cell: (i) => formatBytes(i.size) },
        ]}
        isSelected={(i) => selection[i.path] === true}
        onToggle={(i) => setSelection({ ...selection, [i.path]: selection[i.path] !== true })}
        selectLabel={(i) => t('applejunk.selectItem', 'Select {{name}}', { name: wireDisplayText(i.name) })}
        noun={t('applejunk.nounFiles', 'files')}
        disabled={busy}
        onContextMenu={showMenu}
      />
    );

  return (
    <div class="view applejunk-view">
      <PageHeader
        title={t('applejunk.title', 'Mail & Photos Junk')}
        subtitle={t('applejunk.subtitle', "Clear Mail's saved attachment copies and regenerable Photos caches — all recoverable in the Trash.")}
        actions={
          <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('applejunk.scanning', 'Scanning…')} disabled={busy} onClick={startScan} testId="applejunk-scan" />
        }
      />
      <div class="applejunk-tabs">
        <span class="muted">{t('applejunk.show', 'Show')}</span>
        <div role="tablist" aria-label={t('applejunk.categoryAria', 'Mail or Photos')}>
          {(['mail', 'photos'] as const).map((id) => (
            <button type="button" role="tab" class={`button${tab === id ? ' active' : ''}`} aria-selected={tab === id} disabled={busy} onClick={() => setTab(id)} data-tab={id}>
              {tabTexts(id).label}
              {result && ` (${result[id].length})`}
            </button>
          ))}
        </div>
      </div>
      {result && <ErrorBanner testId="applejunk-error">{error ?? scanError}</ErrorBanner>}
      {notice && (
        <div class="banner banner-info" role="status" data-testid="applejunk-notice">
          {notice}
        </div>
      )}
      <TabNote tab={tab} />
      {result && accessOff && <FullDiskAccessSkipBanner />}
      {files.length > 0 && <SortControls fields={fields} state={list} filterPlaceholder={t('applejunk.filterByNameOrPath', 'Filter by name or path…')} disabled={busy} />}
      {body}
      <ShowAllDock />
      {files.length > 0 && (
        <SelectionFooter
          count={selected.length}
          bytes={selectedSize}
          selectedLabel={t('applejunk.selected', 'selected')}
          actionLabel={cleaningTab === tab ? t('applejunk.movingToTrash', 'Moving to Trash…') : t('applejunk.moveToTrashAmount', 'Move to Trash ({{amount}})', { amount: formatBytes(selectedSize) })}
          actionTestId="applejunk-clean"
          disabled={busy || selected.length === 0}
          onAction={() => void remove()}
        />
      )}
    </div>
  );
}
