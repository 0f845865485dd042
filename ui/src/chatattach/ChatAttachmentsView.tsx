// Chat Attachments: media that Messages, WhatsApp and Telegram keep, and screenshots. Nothing is
// selected for the user; what they pick goes to the Trash after a confirmation naming the apps.

import { useMemo, useState } from 'preact/hooks';
import { cleanChatAttachments, scanChatAttachments } from '../shared/commands/wrappers';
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
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { FileTable } from '../shared/lists/FileTable';
import { SortControls } from '../shared/lists/SortControls';
import { sortableList, sumPositive, type SortField } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { openFileMenu } from '../shared/queue/fileMenu';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { ScanRunner } from '../shared/scan/scanRunner';
import { estimateForCard, reclaimEstimates } from '../shared/scan/reclaimEstimates';
import { appsText, appLabel, withoutPaths, type ChatAttachmentItem } from './chatModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { ShowAllDock } from '../shared/lists/ShowAllButton';
import { HoverPreviewButton } from '../shared/media/HoverPreviewButton';

export interface ChatAttachmentsViewProps {
  runner?: ScanRunner<ChatAttachmentItem[]>;
  hasFullDiskAccess?: boolean | null;
}

const scan = (scanId: string | null) => scanChatAttachments(scanId) as Promise<ChatAttachmentItem[]>;

export function ChatAttachmentsView({ runner: shellRunner, hasFullDiskAccess = null }: ChatAttachmentsViewProps) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<ChatAttachmentItem[]>(), [shellRunner]);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [selection, setSelection] = useState<Record<string, boolean>>({});
  const [cleaning, setCleaning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const estimates = reclaimEstimates(['messages'], result === null);
  const fields: SortField<ChatAttachmentItem>[] = [
    { key: 'name', label: t('chatattach.colName', 'Name'), get: (i) => i.name, defaultDir: 'asc' },
    { key: 'size', label: t('chatattach.colSize', 'Size'), get: (i) => i.size, defaultDir: 'desc' },
  ];
  const list = sortableList(result ?? [], fields, (i) => `${i.name} ${i.app}`);
  const items = result ?? [];
  const selected = items.filter((i) => selection[i.path] === true);
  const selectedSize = sumPositive(selected, (i) => i.size);
  const busy = scanning || cleaning;
  const accessOff = hasFullDiskAccess === false;

  const startScan = () => {
    setNotice(null);
    void runner.run((scanId) => scan(scanId), () => setSelection({}));
  };

  const remove = async () => {
    if (selected.length === 0) return;
    const paths = selected.map((i) => i.path);
    const count = paths.length;
    const confirmed = await askConfirm({
      title: t('chatattach.confirmTitle', 'Move Personal Files to the Trash?'),
      message: t(
        'chatattach.confirmMessage',
        count === 1
          ? 'You are about to move {{count}} item ({{size}}) from {{apps}} to the Trash. These are your own photos, videos, files and screenshots. Some cannot be downloaded again if the sender deleted them, if you are not using iCloud Messages, or if they came from a Telegram secret chat. Your chat history and databases are not touched. You can restore items from the Trash until you empty it.'
          : 'You are about to move {{count}} items ({{size}}) from {{apps}} to the Trash. These are your own photos, videos, files and screenshots. Some cannot be downloaded again if the sender deleted them, if you are not using iCloud Messages, or if they came from a Telegram secret chat. Your chat history and databases are not touched. You can restore items from the Trash until you empty it.',
        { count, size: formatBytes(selectedSize), apps: appsText(selected) },
      ),
      confirmLabel: t('chatattach.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setCleaning(true);
    setError(null);
    setNotice(null);
    try {
      await cleanChatAttachments(paths);
      announceCleaned(selectedSize);
      runner.setResult(withoutPaths(runner.result.value ?? [], paths));
      setSelection({});
      setNotice(t('chatattach.doneNotice', 'Moved to Trash (recoverable). Empty the Trash to free the space.'));
    } catch (failure) {
      setError(failureText(failure));
      void runner.refresh(() => scan(null), () => setSelection({}));
    } finally {
      setCleaning(false);
    }
  };

  const showMenu = (item: ChatAttachmentItem, x: number, y: number) =>
    void openFileMenu(item.path, x, y, {
      reveal: t('chatattach.menuReveal', 'Reveal in Finder'),
      quickLook: t('chatattach.menuQuickLook', 'Quick Look'),
    }).catch((failure) => setError(failureText(failure)));

  const introCards: ScanPreviewCard[] = [
    { icon: 'mail', name: t('chatattach.prevMsgName', 'Messages media'), desc: t('chatattach.prevMsgDesc', 'Photos and videos stored by Messages'), ...estimateForCard(estimates, 'messages') },
    { icon: 'image', name: t('chatattach.prevAppsName', 'WhatsApp & Telegram'), desc: t('chatattach.prevAppsDesc', 'Downloaded media from chat apps') },
    { icon: 'film', name: t('chatattach.prevShotsName', 'Screenshots'), desc: t('chatattach.prevShotsDesc', 'Captures piled up on the desktop') },
  ];

  let body;
  if (scanning && result)
    body = <ScanProgressBlock label={t('chatattach.scanningAttachments', 'Scanning chat attachments…')} elapsedMs={runner.elapsedMs.value} onCancel={() => runner.cancel()} />;
  else if (!result && scanError && !scanning) body = <ScanFailedState message={scanError} onRetry={startScan} />;
  else if (!result)
    body = (
      <ScanIntro
        icon="mail"
        title={t('chatattach.heroTitle', 'Scan Chat Attachments')}
        body={t('chatattach.heroBody', 'Find how much space Messages, WhatsApp, Telegram and screenshots use. You choose what, if anything, to move to the Trash.')}
        cta={<ScanCta label={t('chatattach.heroCta', 'Scan Now')} onClick={startScan} />}
        scanning={scanning}
        progress={<ScanProgress label={t('chatattach.scanningAttachments', 'Scanning chat attachments…')} elapsedMs={runner.elapsedMs.value} onCancel={() => runner.cancel()} />}
        previewLabel={t('chatattach.previewLabel', "WHAT WE'LL LOOK FOR")}
        previews={introCards}
        footer={t('chatattach.previewFoot', 'These are your personal files — chat databases and message history are never touched. Nothing is selected for you.')}
      />
    );
  else if (items.length === 0)
    body = (
      <EmptyState
        variant="no-results"
        title={accessOff ? t('audit.noAccessibleFiles', 'No accessible files found') : t('chatattach.emptyTitle', 'Nothing Found')}
        body={
          hasFullDiskAccess === true
            ? t('chatattach.emptyBody', 'No chat attachments or screenshots were found.')
            : t('audit.noChatAttachments', 'No chat attachments or screenshots were found, or macOS has not granted this app Full Disk Access to read them.')
        }
      />
    );
  else if (list.items.length === 0)
    body = <EmptyState variant="no-matches" title={t('chatattach.noMatchTitle', 'No Matches')} body={t('chatattach.noMatchBody', 'No items match the current filter text.')} />;
  else
    body = (
      <FileTable
        testId="chatattach-table"
        rows={list.items}
        rowKey={(i) => i.path}
        columns={[
          { key: 'name', label: t('chatattach.colName', 'Name'), cell: (i) => <span title={wireDisplayText(i.description)}><DiskName text={i.name} /></span> },
          { key: 'app', label: t('chatattach.colApp', 'App'), cell: (i) => <span title={nameTip(i.path)}>{appLabel(i.app)}</span> },
          { key: 'size', label: t('chatattach.colSize', 'Size'), cell: (i) => formatBytes(i.size) },
          { key: 'preview', label: t('chatattach.colPreview', 'Preview'), cell: (i) => <HoverPreviewButton path={i.path} name={i.name} onError={setError} /> },
        ]}
        isSelected={(i) => selection[i.path] === true}
        onToggle={(i) => setSelection({ ...selection, [i.path]: selection[i.path] !== true })}
        selectLabel={(i) => t('chatattach.selectItem', 'Select {{name}}', { name: wireDisplayText(i.name) })}
        noun={t('chatattach.nounItems', 'items')}
        disabled={busy}
        onContextMenu={showMenu}
      />
    );

  return (
    <div class="view chatattach-view">
      <PageHeader
        title={t('chatattach.title', 'Chat Attachments')}
        subtitle={t('chatattach.subtitle', 'Review Messages, WhatsApp and Telegram media and screenshots. Nothing is selected for you.')}
        actions={
          <ScanButton hasResult={result !== null} scanning={scanning} scanningLabel={t('chatattach.scanning', 'Scanning…')} disabled={busy} onClick={startScan} testId="chatattach-scan" />
        }
      />
      {result && <ErrorBanner testId="chatattach-error">{error ?? scanError}</ErrorBanner>}
      {notice && (
        <div class="banner banner-info" role="status" data-testid="chatattach-notice">
          {notice}
        </div>
      )}
      <ActionNote summary={t('audit.chatActionNote', 'Selected attachments go to Trash. Your conversations stay in place.')}>
        {t(
          'chatattach.safety',
          'These are your personal files. Only attachment folders and screenshots are listed; chat databases and message history are never touched. Messages groups attachments by storage folder (not by conversation) because macOS does not name them. Everything goes to the Trash first.',
        )}
      </ActionNote>
      {result && accessOff && <FullDiskAccessSkipBanner />}
      {items.length > 0 && (
        <SortControls fields={fields} state={list} filterPlaceholder={t('chatattach.filterByNameOrApp', 'Filter by name or app…')} disabled={busy} />
      )}
      {body}
      <ShowAllDock />
      {items.length > 0 && (
        <SelectionFooter
          count={selected.length}
          bytes={selectedSize}
          selectedLabel={t('chatattach.selected', 'selected')}
          actionLabel={cleaning ? t('chatattach.movingToTrash', 'Moving to Trash…') : t('chatattach.moveToTrashAmount', 'Move to Trash ({{amount}})', { amount: formatBytes(selectedSize) })}
          actionTestId="chatattach-clean"
          disabled={busy || selected.length === 0}
          onAction={() => void remove()}
        />
      )}
    </div>
  );
}
