import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { categoryLabel, filterSessions, noFilters, readRestoreReply, removedFilesCsv, restoreMessage, statusLabel, type CleanupSession } from './historyModel';

const session = (over: Partial<CleanupSession> = {}): CleanupSession => ({
  session_id: 's1', timestamp: '2026-03-04T10:00:00Z', unix_timestamp: 0, cleanup_type: 'junk', status: 'completed',
  total_bytes_freed: 3, deleted_files: [{ original_path: '/h/a', size: 1 }, { original_path: '/h/b', size: 2 }], ...over,
});

// The reasons the back end hands the clean engine, as literals in its sources: the engine
// stores each one as the session's cleanup type.
function reasonsWrittenByBackEnd(): Set<string> {
  const root = resolve(import.meta.dirname, '../../../src');
  const reasons = new Set<string>();
  for (const name of readdirSync(root, { recursive: true, encoding: 'utf8' }).filter((n) => n.endsWith('.cpp'))) {
    const source = readFileSync(join(root, name), 'utf8');
    for (const call of source.matchAll(/\b(?:clean_paths|clean_or_message|apply_or_preview)\(([^;]*?)\);/gs))
      for (const literal of call[1].matchAll(/"([a-z_]+)"/g)) reasons.add(literal[1]);
    for (const constant of source.matchAll(/\bk\w*Reason\s*=\s*"([a-z_]+)"/g)) reasons.add(constant[1]);
  }
  return reasons;
}

describe('labels', () => {
  it.each([
    ['junk', 'Junk Cleanup'], ['duplicates', 'Duplicate Deletion'], ['large_files', 'Large Files'],
    ['manual', 'Manual Removal'], ['uninstaller', 'App Uninstall'], ['scheduled', 'Scheduled Cleanup'],
    ['smart_care', 'Smart Care'], ['browser_sweep', 'Browser Sweep'], ['extensions', 'Extension Removal'],
    ['chat_attachments', 'Chat Attachments'], ['ai_models', 'AI Models'],
    ['cli_junk', 'Junk Cleanup (Command Line)'], ['cli_dev_junk', 'Developer Junk Cleanup (Command Line)'],
    ['cli_large_files', 'Large Files (Command Line)'], ['cli_delete', 'Deletion (Command Line)'],
    ['something_new', 'something_new'], ['__proto__', '__proto__'],
  ])('cleanup type %s reads %s', (type, label) => {
    expect(categoryLabel(type)).toBe(label);
  });

  it('has a label for every cleanup type the back end writes', () => {
    const reasons = reasonsWrittenByBackEnd();
    expect([...reasons]).toEqual(expect.arrayContaining(['junk', 'manual', 'cli_junk', 'cli_dev_junk', 'cli_delete']));
    expect([...reasons].filter((type) => categoryLabel(type) === type), 'cleanup types shown raw').toEqual([]);
  });

  it.each([['restored', 'Restored'], ['pending', 'Pending'], ['archived', 'Archived']])('status %s reads %s', (status, label) => {
    expect(statusLabel(status)).toBe(label);
  });
});

describe('filterSessions', () => {
  const list = [session(), session({ session_id: 's2', cleanup_type: 'duplicates', status: 'failed', timestamp: '2026-03-06T10:00:00Z' })];
  it.each([
    ['no filter', noFilters, ['s1', 's2']],
    ['category', { ...noFilters, category: 'duplicates' }, ['s2']],
    ['status with no match', { ...noFilters, status: 'restored' }, []],
    ['date range', { ...noFilters, dateFrom: Date.parse('2026-03-05T00:00:00Z'), dateTo: Date.parse('2026-03-07T00:00:00Z') }, ['s2']],
  ])('%s', (_name, filters, ids) => {
    expect(filterSessions(list, filters).map((s) => s.session_id)).toEqual(ids);
  });
});

it('writes the CSV with a byte-order mark and doubled quotes, and a byte that is not text as \\xNN', () => {
  const csv = removedFilesCsv([session({ deleted_files: [{ original_path: '/h/say "hi".txt', size: 7 }, { original_path: '/h/caf\u0000E9', size: 1 }] })]);
  expect(csv).toBe(
    '\uFEFFCleaned at,Cleanup type,Status,File path,Size (bytes)\n"2026-03-04T10:00:00Z","junk","completed","/h/say ""hi"".txt",7\n"2026-03-04T10:00:00Z","junk","completed","/h/caf\\xE9",1',
  );
});

describe('restoreMessage', () => {
  const back = (restored: number, unrestored = 0, reason: string | null = null, unrestored_bytes = 0) =>
    ({ restored, unrestored, unrestored_bytes, reason, put_back_elsewhere: 0, emptied: 0 });
  it.each([
    ['all back', session(), back(2), 'Files restored', 'Restored all 2 files back to their original locations.'],
    ['part back', session(), back(1), 'Files restored', 'Restored 1 of 2 files. The rest could not be found in the Trash (they may have been emptied or already restored).'],
    ['nothing', session(), back(0), 'Nothing to restore', "None of this session's files were found in the Trash. They may have already been restored, or the Trash was emptied — emptied files can't be recovered by the app."],
    ['interrupted', session({ status: 'interrupted' }), back(1), 'Files restored', "Restored 1 file. If anything else from this cleanup is still in the Trash, it couldn't be matched safely: move it back by hand using the paths in the CSV export."],
    ['found but none back', session(), back(0, 2, 'No space left on device'), 'Files could not be restored',
      '2 files were found in the Trash but could not be put back (No space left on device). They are still in the Trash: fix the cause and restore again, or move them back by hand.'],
    ['found, one back', session(), back(1, 1, 'Permission denied'), 'Some files restored',
      'Restored 1 of 2 files. 1 file was found in the Trash but could not be put back (Permission denied). It is still in the Trash: fix the cause and restore again, or move it back by hand.'],
    // A cache folder its program made again: the folder came back joined, three old files stayed.
    ['a joined folder, what stayed and its size', session(),
      back(1, 3, 'something else already exists at /h/.cache/app/c0', 7_400_000), 'Some files restored',
      'Restored 1 of 2 files. 3 files were found in the Trash but could not be put back (something else already exists at /h/.cache/app/c0). They are still in the Trash: fix the cause and restore again, or move them back by hand. Left in the Trash: 7.40 MB.'],
    ['interrupted, found but none back', session({ status: 'interrupted' }), back(0, 1, 'something already exists at the original path'), 'Files could not be restored',
      '1 file was found in the Trash but could not be put back (something already exists at the original path). It is still in the Trash: fix the cause and restore again, or move it back by hand.'],
  ])('%s', (_name, s, reply, title, message) => {
    expect(restoreMessage(s, reply)).toEqual({ title, message });
  });

  // Items in no Trash any more, counted by what stands at their path: each kind has its own
  // sentence, and neither is told as maybe emptied or as lost.
  const four = session({ deleted_files: ['/h/a', '/h/b', '/h/c', '/h/d'].map((original_path) => ({ original_path, size: 1 })) });
  const counted = (restored: number, put_back_elsewhere: number, emptied: number, unrestored = 0) =>
    ({ restored, unrestored, unrestored_bytes: 0, reason: unrestored > 0 ? 'Permission denied' : null, put_back_elsewhere, emptied });
  const elsewhere = (n: number) => n === 1
    ? '1 file was already back in its original location: it had been put back earlier, by the app, from the desktop\'s Trash or by hand.'
    : `${n} files were already back in their original locations: they had been put back earlier, by the app, from the desktop's Trash or by hand.`;
  const emptied = (n: number) => n === 1
    ? '1 file had been emptied from the Trash, so it was not there to put back.'
    : `${n} files had been emptied from the Trash, so they were not there to put back.`;
  it.each([
    ['only restored', counted(4, 0, 0), 'Files restored', 'Restored all 4 files back to their original locations.'],
    ['some put back elsewhere', counted(2, 2, 0), 'Files restored', `Restored 2 of 4 files. ${elsewhere(2)}`],
    ['some emptied', counted(3, 0, 1), 'Files restored', `Restored 3 of 4 files. ${emptied(1)}`],
    ['both', counted(1, 1, 2), 'Files restored', `Restored 1 of 4 files. ${elsewhere(1)} ${emptied(2)}`],
    ['all put back elsewhere', counted(0, 4, 0), 'Nothing to restore', elsewhere(4)],
    ['none back, both', counted(0, 3, 1), 'Nothing to restore', `${elsewhere(3)} ${emptied(1)}`],
    ['one stayed, one emptied', counted(2, 0, 1, 1), 'Some files restored',
      `Restored 2 of 4 files. 1 file was found in the Trash but could not be put back (Permission denied). It is still in the Trash: fix the cause and restore again, or move it back by hand. ${emptied(1)}`],
  ])('%s', (_name, reply, title, message) => {
    const told = restoreMessage(four, reply);
    expect(told).toEqual({ title, message });
    expect(told.message).not.toMatch(/may have|lost/);
  });
});

describe('readRestoreReply', () => {
  it.each([
    ['the full reply', { restored: 3, unrestored: 1, unrestored_bytes: 4096, reason: 'Invalid cross-device link', put_back_elsewhere: 2, emptied: 1 },
      { restored: 3, unrestored: 1, unrestored_bytes: 4096, reason: 'Invalid cross-device link', put_back_elsewhere: 2, emptied: 1 }],
    ['a reply without the counts of items in no Trash', { restored: 3, unrestored: 1, reason: 'Invalid cross-device link' },
      { restored: 3, unrestored: 1, unrestored_bytes: 0, reason: 'Invalid cross-device link', put_back_elsewhere: 0, emptied: 0 }],
    ['a bare count', 2, { restored: 2, unrestored: 0, unrestored_bytes: 0, reason: null, put_back_elsewhere: 0, emptied: 0 }],
    ['no reason', { restored: 0, unrestored: 4, reason: null }, { restored: 0, unrestored: 4, unrestored_bytes: 0, reason: null, put_back_elsewhere: 0, emptied: 0 }],
    ['nothing usable', null, { restored: 0, unrestored: 0, unrestored_bytes: 0, reason: null, put_back_elsewhere: 0, emptied: 0 }],
  ])('%s', (_name, value, reply) => {
    expect(readRestoreReply(value)).toEqual(reply);
  });
});
