// The History view's rules: labels for every cleanup type the back end records, the status
// labels, the filters and the CSV of removed files.

import { currentLanguage, fillPlaceholders, lookupTemplate, t, textResources } from '../shared/i18n/i18n';
import { wireDisplayText, wireSpelling } from '../shared/names/wireNames';
import { formatBytes } from '../shared/commands/format';

export interface DeletedFile {
  original_path: string;
  size: number;
}

export interface CleanupSession {
  session_id: string;
  timestamp: string;
  unix_timestamp: number;
  cleanup_type: string;
  status: string;
  total_bytes_freed: number;
  deleted_files: DeletedFile[];
}

// The back end also writes types the first label set did not know; each gets its own label,
// and a type nobody knows yet still shows as its raw text.
const categoryDefaults: Readonly<Record<string, string>> = {
  junk: 'Junk Cleanup',
  duplicates: 'Duplicate Deletion',
  large_files: 'Large Files',
  similar_images: 'Similar Images',
  smart_care: 'Smart Care',
  app: 'App Uninstall',
  browser: 'Browser Sweep',
  cache: 'Cache Clear',
  ai_models: 'AI Models',
  uninstaller: 'App Uninstall',
  app_update: 'App Update',
  browser_sweep: 'Browser Sweep',
  extensions: 'Extension Removal',
  chat_attachments: 'Chat Attachments',
  manual: 'Manual Removal',
  scheduled: 'Scheduled Cleanup',
  cli_junk: 'Junk Cleanup (Command Line)',
  cli_dev_junk: 'Developer Junk Cleanup (Command Line)',
  cli_large_files: 'Large Files (Command Line)',
  cli_delete: 'Deletion (Command Line)',
};

export function categoryLabel(type: string): string {
  if (!Object.hasOwn(categoryDefaults, type)) return type;
  return t(`history.category_${type}`, categoryDefaults[type]);
}

const statusDefaults: Readonly<Record<string, string>> = {
  completed: 'Completed',
  restored: 'Restored',
  failed: 'Failed',
  interrupted: 'Interrupted',
  pending: 'Pending',
};

export function statusLabel(status: string): string {
  if (Object.hasOwn(statusDefaults, status)) return t(`history.status_${status}`, statusDefaults[status]);
  return status.charAt(0).toUpperCase() + status.slice(1);
}

export interface HistoryFilters {
  category: string | null;
  status: string | null;
  dateFrom: number | null; // ms, local midnight of the chosen day
  dateTo: number | null; // ms, local end of the chosen day
}

export const noFilters: HistoryFilters = { category: null, status: null, dateFrom: null, dateTo: null };

export function filterSessions(sessions: readonly CleanupSession[], filters: HistoryFilters): CleanupSession[] {
  return sessions.filter((s) => {
    if (filters.category !== null && s.cleanup_type !== filters.category) return false;
    if (filters.status !== null && s.status !== filters.status) return false;
    if (filters.dateFrom === null && filters.dateTo === null) return true;
    const when = Date.parse(s.timestamp);
    if (Number.isNaN(when)) return false;
    return (filters.dateFrom === null || when >= filters.dateFrom) && (filters.dateTo === null || when <= filters.dateTo);
  });
}

export const distinctTypes = (sessions: readonly CleanupSession[]): string[] => [...new Set(sessions.map((s) => s.cleanup_type))];

export const PAGE_SIZE = 20;
export const FILE_STEP = 200;

const quoted = (text: string): string => `"${text.replaceAll('"', '""')}"`;

// A spreadsheet cell holds text, so a byte of a path that is not text is written `\xE9`.
export function removedFilesCsv(sessions: readonly CleanupSession[]): string {
  const lines = ['Cleaned at,Cleanup type,Status,File path,Size (bytes)'];
  for (const s of sessions)
    for (const f of s.deleted_files)
      lines.push([quoted(s.timestamp), quoted(s.cleanup_type), quoted(s.status), quoted(wireSpelling(f.original_path)), String(f.size)].join(','));
  return `\uFEFF${lines.join('\n')}`;
}

export interface RestoreMessage {
  title: string;
  message: string;
}

// What restore_session answers: the items that came back, apart from them the items found in the
// Trash that could not come back (they stay there), what they take there, and why the first of
// those stayed; then the
// items that were in no Trash any more, by what their path showed: something stands there again
// (put back earlier, from the desktop's Trash or by hand), or nothing does (emptied from the Trash).
export interface RestoreReply {
  restored: number;
  unrestored: number;
  unrestored_bytes: number;
  reason: string | null;
  put_back_elsewhere: number;
  emptied: number;
}

// The reply as it arrives. A bare number counts the items that came back and says nothing of
// the others.
export function readRestoreReply(value: unknown): RestoreReply {
  if (typeof value === 'number') return { restored: value, unrestored: 0, unrestored_bytes: 0, reason: null, put_back_elsewhere: 0, emptied: 0 };
  const reply = (typeof value === 'object' && value !== null ? value : {}) as Partial<Record<keyof RestoreReply, unknown>>;
  return {
    restored: Number(reply.restored) || 0,
    unrestored: Number(reply.unrestored) || 0,
    unrestored_bytes: Number(reply.unrestored_bytes) || 0,
    reason: typeof reply.reason === 'string' ? reply.reason : null,
    put_back_elsewhere: Number(reply.put_back_elsewhere) || 0,
    emptied: Number(reply.emptied) || 0,
  };
}

// "Restored 1 of 3 files.": the noun follows the total, not the number that came back.
function restoredOf(key: string, english: string, restored: number, total: number): string {
  return fillPlaceholders(lookupTemplate(textResources, currentLanguage.value, key, english, { count: total }), { count: restored, total });
}

// The items that were no longer in the Trash, each kind told in a sentence of its own: neither
// is lost: one kind is back at its place, the other was emptied from the Trash.
function notInTrashSentences(reply: RestoreReply): string[] {
  const sentences: string[] = [];
  const { put_back_elsewhere: back, emptied } = reply;
  if (back > 0)
    sentences.push(t('history.putBackElsewhere', back === 1
      ? '{{count}} file was already back in its original location: it had been put back earlier, by the app, from the desktop\'s Trash or by hand.'
      : '{{count}} files were already back in their original locations: they had been put back earlier, by the app, from the desktop\'s Trash or by hand.', { count: back }));
  if (emptied > 0)
    sentences.push(t('history.emptiedFromTrash', emptied === 1
      ? '{{count}} file had been emptied from the Trash, so it was not there to put back.'
      : '{{count}} files had been emptied from the Trash, so they were not there to put back.', { count: emptied }));
  return sentences;
}

const withSentences = (told: RestoreMessage, sentences: readonly string[]): RestoreMessage =>
  ({ title: told.title, message: [told.message, ...sentences].filter((text) => text !== '').join(' ') });

// Items that are still in the Trash because they could not come back are never told as emptied
// or missing: the user can still get them.
function unrestoredMessage(total: number, reply: RestoreReply): RestoreMessage {
  const reason = reply.reason === null ? t('history.unknownReason', 'no reason was given') : wireDisplayText(reply.reason);
  const stayed = t('history.unrestored', reply.unrestored === 1
    ? '{{count}} file was found in the Trash but could not be put back ({{reason}}). It is still in the Trash: fix the cause and restore again, or move it back by hand.'
    : '{{count}} files were found in the Trash but could not be put back ({{reason}}). They are still in the Trash: fix the cause and restore again, or move them back by hand.', { count: reply.unrestored, reason })
    + (reply.unrestored_bytes > 0 ? ` ${t('history.unrestoredSize', 'Left in the Trash: {{size}}.', { size: formatBytes(reply.unrestored_bytes) })}` : '');
  if (reply.restored === 0) return { title: t('history.unrestoredTitle', 'Files could not be restored'), message: stayed };
  return { title: t('history.restoredSomeTitle', 'Some files restored'), message: `${restoredOf('history.restoredSome', 'Restored {{count}} of {{total}} files.', reply.restored, total)} ${stayed}` };
}

// How a restore went, told in the words the user sees. Without counts of items that were in no
// Trash any more (older back ends), the rest is told as possibly emptied or already restored.
export function restoreMessage(session: CleanupSession, reply: RestoreReply): RestoreMessage {
  const total = session.deleted_files.length;
  const { restored } = reply;
  const notInTrash = notInTrashSentences(reply);
  if (reply.unrestored > 0) return withSentences(unrestoredMessage(total, reply), notInTrash);
  if (session.status === 'interrupted')
    return withSentences({
      title: restored > 0 ? t('history.restoredTitle', 'Files restored') : t('history.nothingTitle', 'Nothing to restore'),
      message: t('history.restoredInterrupted', restored === 1
        ? "Restored {{count}} file. If anything else from this cleanup is still in the Trash, it couldn't be matched safely: move it back by hand using the paths in the CSV export."
        : "Restored {{count}} files. If anything else from this cleanup is still in the Trash, it couldn't be matched safely: move it back by hand using the paths in the CSV export.", { count: restored }),
    }, notInTrash);
  if (notInTrash.length > 0)
    return withSentences(restored > 0
      ? { title: t('history.restoredTitle', 'Files restored'), message: restoredOf('history.restoredSome', 'Restored {{count}} of {{total}} files.', restored, total) }
      : { title: t('history.nothingTitle', 'Nothing to restore'), message: '' }, notInTrash);
  if (restored > 0 && restored >= total)
    return {
      title: t('history.restoredTitle', 'Files restored'),
      message: t('history.restoredAll', restored === 1 ? 'Restored all {{count}} file back to its original location.' : 'Restored all {{count}} files back to their original locations.', { count: restored }),
    };
  if (restored > 0)
    return {
      title: t('history.restoredTitle', 'Files restored'),
      message: restoredOf('history.restoredPartial',
        'Restored {{count}} of {{total}} files. The rest could not be found in the Trash (they may have been emptied or already restored).', restored, total),
    };
  return {
    title: t('history.nothingTitle', 'Nothing to restore'),
    message: t('history.nothingMessage', "None of this session's files were found in the Trash. They may have already been restored, or the Trash was emptied — emptied files can't be recovered by the app."),
  };
}
