// The recorded cleanups, newest first: look at what went, restore a session from the Trash,
// export the file lists, forget records.

import { useEffect, useState } from 'preact/hooks';
import { clearAllHistory, deleteHistoryEntry, listCleanupHistory, restoreSession, saveTextFile } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { currentLanguage, t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { WindowedList } from '../shared/lists/WindowedList';
import { askConfirm, tellUser } from '../shared/dialogs/ConfirmDialog';
import {
  categoryLabel, distinctTypes, FILE_STEP, filterSessions, noFilters, PAGE_SIZE, readRestoreReply, removedFilesCsv, restoreMessage, statusLabel,
  type CleanupSession, type HistoryFilters,
} from './historyModel';
import { DiskName, nameTip } from '../shared/names/diskNames';

const FILE_ROW_HEIGHT = 22;
const VISIBLE_FILE_ROWS = 12;

const restorable = (s: CleanupSession) => s.status === 'completed' || s.status === 'restored' || s.status === 'interrupted';

const dayStart = (value: string): number | null => (value ? new Date(`${value}T00:00:00.000`).getTime() : null);
const dayEnd = (value: string): number | null => (value ? new Date(`${value}T23:59:59.999`).getTime() : null);

// In the page's language, with Latin digits as every number of the UI.
function localDateTime(unixSeconds: number): string {
  return new Intl.DateTimeFormat(currentLanguage.value, { dateStyle: 'medium', timeStyle: 'short', numberingSystem: 'latn' }).format(new Date(unixSeconds * 1000));
}

async function exportCsv(sessions: CleanupSession[], name: string): Promise<void> {
  try {
    await saveTextFile(name, removedFilesCsv(sessions), 'CSV', ['csv']);
  } catch (failure) {
    await tellUser(t('history.exportFailedTitle', 'Export failed'), t('history.exportFailed', 'Could not export the file list: {{error}}', { error: failureText(failure) }), 'danger');
  }
}

function SessionFiles({ session }: { session: CleanupSession }) {
  const [listed, setListed] = useState(FILE_STEP);
  const left = session.deleted_files.length - listed;
  return (
    <div class="history-files">
      <WindowedList
        items={session.deleted_files.slice(0, listed)}
        rowHeight={FILE_ROW_HEIGHT}
        maxHeight={FILE_ROW_HEIGHT * VISIBLE_FILE_ROWS}
        rowKey={(_, index) => index}
        renderRow={(file) => (
          <div class="history-file">
            <span class="history-path" title={nameTip(file.original_path)}>
              <DiskName text={file.original_path} />
            </span>{' '}
            <span class="muted">{formatBytes(file.size)}</span>
          </div>
        )}
      />
      {left > 0 && (
        <button type="button" class="button" onClick={() => setListed(listed + FILE_STEP)}>
          {t('history.showMoreFiles', 'Show more ({{count}} left)', { count: left })}
        </button>
      )}
    </div>
  );
}

export function HistoryView({ active = true }: { active?: boolean }) {
  const [sessions, setSessions] = useState<CleanupSession[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [filters, setFilters] = useState<HistoryFilters>(noFilters);
  const [dates, setDates] = useState({ from: '', to: '' });
  const [page, setPage] = useState(1);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);

  // A failed load keeps the list already shown; with none shown yet, an empty list would claim
  // there was never a cleanup, so the failure itself is what the view shows.
  const reload = async () => {
    setLoadError(null);
    try {
      const reply = await listCleanupHistory();
      setSessions(Array.isArray(reply) ? (reply as CleanupSession[]) : []);
    } catch (failure) {
      console.error('Failed to load cleanup history:', failure);
      setLoadError(failureText(failure));
    }
  };

  useEffect(() => {
    if (!active) return;
    setPage(1);
    void reload();
  }, [active]);

  const changeFilters = (next: HistoryFilters) => {
    setFilters(next);
    setPage(1);
  };

  const restore = async (session: CleanupSession) => {
    setRestoring(true);
    try {
      const reply = readRestoreReply(await restoreSession(session.session_id));
      await reload();
      const { title, message } = restoreMessage(session, reply);
      await tellUser(title, message);
    } catch (failure) {
      console.error('Failed to restore session:', failure);
      await tellUser(t('history.restoreFailedTitle', 'Restore failed'), t('history.restoreFailed', 'Could not restore this session: {{error}}', { error: failureText(failure) }), 'danger');
    } finally {
      setRestoring(false);
    }
  };

  const remove = async (session: CleanupSession) => {
    const confirmed = await askConfirm({
      title: t('history.deleteTitle', 'Delete history entry?'),
      message: t('history.deleteBody', "This removes the record of this cleanup session. It doesn't affect any files."),
      confirmLabel: t('history.deleteConfirm', 'Delete'),
      tone: 'danger',
    });
    if (!confirmed) return;
    try {
      await deleteHistoryEntry(session.session_id);
      setSessions((current) => (current ?? []).filter((s) => s.session_id !== session.session_id));
      await reload();
    } catch (failure) {
      console.error('Failed to delete history entry:', failure);
      await tellUser(t('history.deleteFailedTitle', 'Delete failed'), t('history.deleteFailed', 'Could not delete this history entry: {{error}}', { error: failureText(failure) }), 'danger');
    }
  };

  const clearAll = async () => {
    const confirmed = await askConfirm({
      title: t('history.clearTitle', 'Clear all cleanup history?'),
      message: t('history.clearBody', 'This permanently removes every cleanup record. It cannot be undone. Your files are not affected.'),
      confirmLabel: t('history.clearConfirm', 'Clear All'),
      tone: 'danger',
    });
    if (!confirmed) return;
    try {
      await clearAllHistory();
      setSessions([]);
      await reload();
    } catch (failure) {
      console.error('Failed to clear history:', failure);
      await tellUser(t('history.clearFailedTitle', 'Clear failed'), t('history.clearFailed', 'Could not clear history: {{error}}', { error: failureText(failure) }), 'danger');
    }
  };

  const all = sessions ?? [];
  const filtered = filterSessions(all, filters);
  const pages = Math.max(1, Math.ceil(filtered.length / PAGE_SIZE));
  const current = Math.min(page, pages);
  const shown = filtered.slice((current - 1) * PAGE_SIZE, current * PAGE_SIZE);
  const statusCount = (status: string | null) => (status === null ? all.length : all.filter((s) => s.status === status).length);
  const statuses: Array<[string | null, string]> = [
    [null, t('history.segAll', 'All')],
    ['completed', t('history.segCompleted', 'Completed')],
    ['restored', t('history.segRestored', 'Restored')],
    ['failed', t('history.segFailed', 'Failed')],
  ];

  return (
    <div class="view history-view">
      <PageHeader title={t('history.title', 'History')} subtitle={t('history.subtitle', 'View and restore previously cleaned files')} />
      <div class="history-filters">
        <label>
          {t('history.category', 'Category')}{' '}
          <select value={filters.category ?? ''} onChange={(e) => changeFilters({ ...filters, category: (e.currentTarget as HTMLSelectElement).value || null })}>
            <option value="">{t('history.allCategories', 'All categories')}</option>
            {distinctTypes(all).map((type) => (
              <option value={type}>{categoryLabel(type)}</option>
            ))}
          </select>
        </label>
        <div class="history-status">
          <span class="muted">{t('history.status', 'Status')}</span>
          <SegmentedControl role="group" aria-label={t('history.filterByStatus', 'Filter by status')}>
            {statuses.map(([status, label]) => (
              <button type="button" class={`button${filters.status === status ? ' active' : ''}`} aria-pressed={filters.status === status} onClick={() => changeFilters({ ...filters, status })}>
                {label} {statusCount(status)}
              </button>
            ))}
          </SegmentedControl>
        </div>
        <label>
          {t('history.dateFrom', 'Date From')}{' '}
          <input type="date" value={dates.from} onChange={(e) => {
            const from = (e.currentTarget as HTMLInputElement).value;
            setDates({ ...dates, from });
            changeFilters({ ...filters, dateFrom: dayStart(from) });
          }} />
        </label>
        <label>
          {t('history.dateTo', 'Date To')}{' '}
          <input type="date" value={dates.to} onChange={(e) => {
            const to = (e.currentTarget as HTMLInputElement).value;
            setDates({ ...dates, to });
            changeFilters({ ...filters, dateTo: dayEnd(to) });
          }} />
        </label>
      </div>
      {sessions !== null && <ErrorBanner>{loadError}</ErrorBanner>}
      {sessions === null && loadError ? (
        <ScanFailedState title={t('history.loadFailedTitle', 'Couldn’t load cleanup history')} message={loadError} onRetry={() => void reload()} />
      ) : sessions === null ? (
        <LoadingState label={t('history.loading', 'Loading cleanup history...')} />
      ) : filtered.length === 0 ? (
        <EmptyState variant="no-results" title={t('history.emptyTitle', 'No cleanup history yet')} body={t('history.emptyBody', 'Cleanups will appear here once you start removing files')} />
      ) : (
        <>
          <ul class="history-sessions">
            {shown.map((session) => {
              const count = session.deleted_files.length;
              const freed = session.status === 'restored' ? 0 : session.total_bytes_freed;
              return (
                <li class="card history-session" data-testid="history-session" data-session={session.session_id}>
                  <div class="history-session-head">
                    <strong class="history-type">{categoryLabel(session.cleanup_type)}</strong>
                    <span class="muted">{localDateTime(session.unix_timestamp)}</span>
                    {session.status !== 'interrupted' && session.status !== 'pending' && (
                      <span>
                        {formatBytes(freed)} {t('history.freed', 'freed')}
                      </span>
                    )}
                    <span class={`badge status-${session.status}`} data-testid="history-status">
                      {session.status === 'failed' ? '✕ ' : session.status === 'completed' || session.status === 'restored' ? '✓ ' : ''}
                      {statusLabel(session.status)}
                    </span>
                  </div>
                  {session.status === 'interrupted' ? (
                    <p class="muted">
                      {t('history.interruptedNote', count === 1
                        ? "This cleanup stopped before it finished and won't run again. {{count}} file was selected; it may or may not be in the Trash."
                        : "This cleanup stopped before it finished and won't run again. {{count}} files were selected; some may be in the Trash.", { count })}
                    </p>
                  ) : (
                    session.status !== 'pending' && <p class="muted">{t('history.filesRemoved', count === 1 ? '{{count}} file removed' : '{{count}} file(s) removed', { count })}</p>
                  )}
                  <div class="history-actions">
                    <button type="button" class="button" onClick={() => setExpanded(expanded === session.session_id ? null : session.session_id)}>
                      {expanded === session.session_id ? t('history.hideDetails', 'Hide Details') : t('history.showDetails', 'Show Details')}
                    </button>
                    {count > 0 && (
                      <button type="button" class="button" onClick={() => exportCsv([session], `brisklane-removed-files-${session.timestamp.slice(0, 10)}.csv`)}>
                        {t('common.exportCsv', 'Export CSV')}
                      </button>
                    )}
                    {restorable(session) && (
                      <button type="button" class="button button-primary" disabled={restoring} onClick={() => restore(session)}>
                        {session.status === 'restored' ? t('history.restoreAgain', 'Restore Again') : t('history.restoreFiles', 'Restore Files')}
                      </button>
                    )}
                    <button type="button" class="button" onClick={() => remove(session)}>
                      {t('history.deleteEntry', 'Delete Entry')}
                    </button>
                  </div>
                  {expanded === session.session_id && <SessionFiles session={session} />}
                </li>
              );
            })}
          </ul>
          {pages > 1 && (
            <div class="pagination">
              <button type="button" class="button" disabled={current <= 1} onClick={() => setPage(current - 1)}>
                {t('history.previous', 'Previous')}
              </button>
              <span>{t('history.pageOf', 'Page {{current}} of {{total}}', { current, total: pages })}</span>
              <button type="button" class="button" disabled={current >= pages} onClick={() => setPage(current + 1)}>
                {t('history.next', 'Next')}
              </button>
            </div>
          )}
          <div class="history-footer">
            <button type="button" class="button" onClick={() => exportCsv(all, 'brisklane-removed-files.csv')}>
              {t('history.exportAll', 'Export all as CSV')}
            </button>
            <button type="button" class="btn danger" onClick={clearAll}>
              {t('history.clearAllHistory', 'Clear All History')}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
