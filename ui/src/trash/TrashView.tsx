// What is in the Trash, with permanent deletion of a selection or of everything.

import { useEffect, useRef, useState } from 'preact/hooks';
import { deleteTrashItems, emptyTrash, listTrash } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { translateBackendMessage } from '../shared/commands/translate';
import { formatBytes, formatDateOrUnknown } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ActionFooter } from '../shared/blocks/ActionFooter';
import { EmptyState } from '../shared/blocks/EmptyState';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { SortControls } from '../shared/lists/SortControls';
import { WindowedList } from '../shared/lists/WindowedList';
import { sortState, sumPositive } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { DiffPreviewDialog } from '../shared/dialogs/DiffPreviewDialog';
import { FullDiskAccessPrompt } from './FullDiskAccessPrompt';
import { emptyTrashFailure, pruneSelection, readListing, shownTrashItems, trashSortFields, type TrashItem, type TrashListing, type TrashSortField } from './trashModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

const ROW_HEIGHT = 36;

export interface TrashViewProps {
  developerMode?: boolean;
  onReclaimed?: () => void;
  hasFullDiskAccess?: boolean | null;
  onRecheckFullDiskAccess?: () => Promise<boolean>;
  active?: boolean;
  onOpenHistory?: () => void;
}

type AskMode = 'selected' | 'empty';

export function TrashView({ developerMode = false, onReclaimed, hasFullDiskAccess = null, onRecheckFullDiskAccess, active = true, onOpenHistory }: TrashViewProps) {
  const [listing, setListing] = useState<TrashListing | null>(null);
  const [loading, setLoading] = useState(false);
  const [emptying, setEmptying] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const sortLabels = { name: t('trash.sortName', 'Name'), size: t('trash.sortSize', 'Size'), type: t('trash.sortType', 'Type'), deleted: t('trash.sortDeleted', 'Deleted') };
  const sortFields = trashSortFields((field) => sortLabels[field]);
  const sort = sortState(sortFields);
  const [diffMode, setDiffMode] = useState<AskMode | null>(null);
  const [accessPromptDismissed, setAccessPromptDismissed] = useState(false);
  const shownBefore = useRef(false);

  const load = async (withSpinner: boolean) => {
    if (withSpinner) setLoading(true);
    setError(null);
    try {
      const fresh = readListing(await listTrash());
      setListing(fresh);
      setSelected((current) => pruneSelection(current, fresh));
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoading(false);
    }
  };

  // Only the first visit waits behind a spinner; coming back refreshes under the old list.
  // Each visit may show the access prompt once more.
  useEffect(() => {
    if (!active) return;
    setAccessPromptDismissed(false);
    void load(!shownBefore.current);
    shownBefore.current = true;
  }, [active]);

  const busy = emptying || deleting;
  const items = listing?.items ?? [];
  const empty = !listing || listing.item_count === 0 || items.length === 0;
  const shown = shownTrashItems(items, sort.query, sort.activeKey as TrashSortField, sort.dir);
  const selectedSize = sumPositive(items.filter((i) => selected.has(i.path)), (i) => i.size);
  const allSelected = items.length > 0 && items.every((i) => selected.has(i.path));

  const toggle = (path: string) => {
    const next = new Set(selected);
    if (!next.delete(path)) next.add(path);
    setSelected(next);
  };

  const runDeleteSelected = async () => {
    setDeleting(true);
    setError(null);
    try {
      await deleteTrashItems([...selected]);
      await load(true);
      onReclaimed?.();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setDeleting(false);
    }
  };

  // empty_trash answers its own refusals (Full Disk Access, a Trash Finder could not fully
  // empty) inside the reply; they show like a failed call's message.
  const runEmpty = async () => {
    setEmptying(true);
    setError(null);
    try {
      const failure = emptyTrashFailure(await emptyTrash());
      await load(false);
      if (failure) setError(String(translateBackendMessage(failure)));
      else onReclaimed?.();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setEmptying(false);
    }
  };

  const run = (mode: AskMode) => void (mode === 'selected' ? runDeleteSelected() : runEmpty());

  const confirmPlainly = (mode: AskMode) =>
    askConfirm(
      mode === 'selected'
        ? {
            title: t('trash.confirmSelectedTitle', 'Delete Selected Items?'),
            message: (
              <RichText
                k="trash.confirmSelectedBody"
                def="This permanently deletes the <s>{{count}}</s> selected item(s) and frees approximately <s>{{size}}</s>. This <s>cannot be undone</s>."
                params={{ count: selected.size, size: formatBytes(selectedSize) }}
              />
            ),
            confirmLabel: t('trash.deleteSelected', 'Delete Selected'),
            tone: 'danger',
          }
        : {
            title: t('trash.confirmEmptyTitle', 'Empty the Trash?'),
            message: (
              <RichText
                k="trash.confirmEmptyBody"
                def="This permanently deletes all {{count}} item(s) and frees approximately <s>{{size}}</s>. This <s>cannot be undone</s>."
                params={{ count: listing?.item_count ?? 0, size: formatBytes(listing?.total_size ?? 0) }}
              />
            ),
            confirmLabel: t('trash.emptyTrash', 'Empty Trash'),
            tone: 'danger',
          },
    );

  const ask = async (mode: AskMode) => {
    if (mode === 'selected' && selected.size === 0) return;
    if (developerMode) {
      setDiffMode(mode);
      return;
    }
    if (await confirmPlainly(mode)) run(mode);
  };

  const diffEntries = (chosen: readonly TrashItem[]) =>
    chosen.map((item) => ({ path: item.path, size: item.size, note: t('trash.diffNote', 'permanently deleted from Trash — cannot be undone') }));

  const subtitle = loading
    ? t('common.loading', 'Loading…')
    : empty
      ? t('trash.emptySubtitle', 'Your Trash is empty.')
      : t('trash.subtitle', listing!.item_count === 1 ? '{{count}} item · {{size}} reclaimable' : '{{count}} items · {{size}} reclaimable', {
          count: listing!.item_count,
          size: formatBytes(listing!.total_size),
        });

  let body;
  if (loading) body = <p class="muted">{t('common.loading', 'Loading…')}</p>;
  else if (empty)
    body = <EmptyState variant="all-clear" title={t('trash.emptyTitle', 'Trash is empty')} body={t('trash.emptyBody', "There's nothing to reclaim right now.")} />;
  else if (shown.length === 0)
    body = <EmptyState variant="no-matches" title={t('trash.noMatchesTitle', 'No matches')} body={t('trash.noMatchesBody', 'No Trash items match the current filter text.')} />;
  else
    body = (
      <div class="trash-table" data-testid="trash-table">
        <div class="trash-row trash-head">
          <TriCheckbox
            state={allSelected ? 'all' : selected.size > 0 ? 'some' : 'none'}
            aria-label={t('trash.selectAllAria', 'Select all Trash items')}
            disabled={busy}
            onChange={() => setSelected(allSelected ? new Set() : new Set(items.map((i) => i.path)))}
          />
          <span>{t('trash.colName', 'Name')}</span>
          <span>{t('trash.colSize', 'Size')}</span>
          <span>{t('trash.colType', 'Type')}</span>
          <span>{t('trash.colDeleted', 'Deleted')}</span>
        </div>
        <WindowedList
          items={shown}
          rowHeight={ROW_HEIGHT}
          maxHeight={420}
          rowKey={(item) => item.path}
          renderRow={(item) => (
            <div class={`trash-row${selected.has(item.path) ? ' tm-row-selected' : ''}`} data-testid="trash-item">
              <input type="checkbox" aria-label={t('trash.selectItem', 'Select {{name}}', { name: wireDisplayText(item.name) })} checked={selected.has(item.path)} disabled={busy} onChange={() => toggle(item.path)} />
              <span class="trash-name" title={nameTip(item.path)}>
                <DiskName text={item.name} />
              </span>
              <span>{formatBytes(item.size)}</span>
              <span>{item.is_dir ? t('trash.folder', 'Folder') : t('trash.file', 'File')}</span>
              <span>{formatDateOrUnknown(item.modified)}</span>
            </div>
          )}
        />
      </div>
    );

  return (
    <div class="view trash-view">
      <PageHeader
        title={t('trash.title', 'Trash')}
        subtitle={subtitle}
        actions={
          <>
            {onOpenHistory && (
              <button type="button" class="button" onClick={onOpenHistory}>
                {t('audit.restoreFromHistory', 'Restore from History')}
              </button>
            )}
            <button type="button" class="button" disabled={loading || busy} onClick={() => void load(true)}>
              {t('trash.refresh', 'Refresh')}
            </button>
            <button type="button" class="btn large danger" title={t('trash.emptyTip', 'Permanently delete everything in the Trash')} disabled={loading || busy || empty} onClick={() => void ask('empty')}>
              {emptying
                ? t('trash.emptying', 'Emptying…')
                : listing && listing.total_size > 0
                  ? t('trash.emptyTrashWithSize', 'Empty Trash ({{size}})', { size: formatBytes(listing.total_size) })
                  : t('trash.emptyTrash', 'Empty Trash')}
            </button>
          </>
        }
      />
      <ErrorBanner>{error}</ErrorBanner>
      {!loading && !empty && (
        <SortControls
          fields={sortFields}
          state={sort}
          filterPlaceholder={t('trash.filterPlaceholder', 'Filter by name or path…')}
          disabled={busy}
        />
      )}
      {body}
      {!empty && selected.size > 0 && (
        <ActionFooter
          summary={
            <>
              {selected.size} {t('trash.selected', 'selected ·')} {formatBytes(selectedSize)}
            </>
          }
        >
          <button type="button" class="button" onClick={() => setSelected(new Set())}>
            {t('trash.clear', 'Clear')}
          </button>
          <button type="button" class="btn large danger" title={t('trash.deleteSelectedTip', 'Permanently delete the selected items')} disabled={busy} onClick={() => void ask('selected')}>
            {deleting ? t('trash.deleting', 'Deleting…') : t('trash.deleteSelectedWithCount', 'Delete Selected ({{count}})', { count: selected.size })}
          </button>
        </ActionFooter>
      )}
      {diffMode && (
        <DiffPreviewDialog
          title={diffMode === 'selected' ? t('trash.diffTitleDeleteSelected', 'Delete Selected Trash Items') : t('trash.diffTitleEmpty', 'Empty Trash')}
          reclaimed={diffEntries(diffMode === 'selected' ? items.filter((i) => selected.has(i.path)) : items)}
          busy={diffMode === 'selected' ? deleting : emptying}
          onCancel={() => setDiffMode(null)}
          onExecute={() => {
            setDiffMode(null);
            run(diffMode);
          }}
        />
      )}
      {active && hasFullDiskAccess === false && !accessPromptDismissed && (
        <FullDiskAccessPrompt onDismiss={() => setAccessPromptDismissed(true)} onRecheck={onRecheckFullDiskAccess} onError={setError} />
      )}
    </div>
  );
}
