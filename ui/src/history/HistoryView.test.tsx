import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { HistoryView } from './HistoryView';
import type { CleanupSession } from './historyModel';
import { readableText, settle } from '../shared/testing/kit';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';

const host = document.createElement('div');
document.body.appendChild(host);

const session = (id: string, status: string, files: number): CleanupSession => ({
  session_id: id,
  timestamp: '2026-03-04T10:00:00Z',
  unix_timestamp: 1_772_618_400,
  cleanup_type: 'junk',
  status,
  total_bytes_freed: files,
  deleted_files: Array.from({ length: files }, (_, i) => ({ original_path: `/Users/me/${id}/f${i}`, size: 1 })),
});

function backEnd(sessions: CleanupSession[]) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      return cmd === 'list_cleanup_history' ? sessions : null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);
const buttonStarting = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label));

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('HistoryView', () => {
  it('lists a large session 200 files at a time', async () => {
    backEnd([session('big', 'completed', 1000)]);
    act(() => render(<HistoryView />, host));
    await settle();
    expect(host.textContent).toContain('1000 file(s) removed');
    await act(async () => button('Show Details')!.click());
    const listed = () => host.querySelector('.history-file')!.closest('[aria-setsize]')!.getAttribute('aria-setsize');
    expect(listed()).toBe('200');
    // Only the rows in view are in the page, however many are listed.
    expect(host.querySelectorAll('.history-file').length).toBeLessThan(60);
    await act(async () => button('Show more (800 left)')!.click());
    expect(listed()).toBe('400');
    expect(button('Show more (600 left)')).toBeDefined();
    expect(host.querySelectorAll('.history-file').length).toBeLessThan(60);
  });

  it('shows the empty state for "Failed" while "All" still counts every session', async () => {
    backEnd([session('a', 'completed', 1), session('b', 'restored', 1)]);
    act(() => render(<HistoryView />, host));
    await settle();
    await act(async () => buttonStarting('Failed')!.click());
    expect(host.textContent).toContain('No cleanup history yet');
    expect(buttonStarting('All')!.textContent).toBe('All 2');
  });

  it('exports every session with "Export all as CSV", whatever the filters', async () => {
    const calls = backEnd([session('a', 'completed', 1), session('b', 'restored', 1)]);
    act(() => render(<HistoryView />, host));
    await settle();
    await act(async () => buttonStarting('Completed')!.click());
    await act(async () => button('Export all as CSV')!.click());
    await settle();
    const save = calls.find(([cmd]) => cmd === 'save_text_file')![1];
    expect(save).toMatchObject({ defaultName: 'brisklane-removed-files.csv', filterName: 'CSV', extensions: ['csv'] });
    expect(String(save.contents)).toContain('/Users/me/a/f0');
    expect(String(save.contents)).toContain('/Users/me/b/f0');
  });

  it('tells why the history could not be read instead of showing it empty, and keeps a loaded list', async () => {
    let failing = true;
    setTransport({
      kind: 'http',
      call: async (cmd) => {
        if (cmd !== 'list_cleanup_history') return null;
        if (failing) throw 'History folder unreadable';
        return [session('a', 'completed', 1)];
      },
      subscribe: () => () => {},
    });
    act(() => render(<HistoryView active />, host));
    await settle();
    expect(host.textContent).not.toContain('No cleanup history yet');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('History folder unreadable');

    failing = false;
    await act(async () => button('Try Again')!.click());
    await settle();
    expect(host.querySelectorAll('[data-testid="history-session"]')).toHaveLength(1);
    expect(host.querySelector('[role="alert"]')).toBeNull();

    failing = true;
    act(() => render(<HistoryView active={false} />, host));
    act(() => render(<HistoryView active />, host));
    await settle();
    expect(host.querySelectorAll('[data-testid="history-session"]')).toHaveLength(1);
    expect(host.querySelector('[role="alert"]')?.textContent).toContain('History folder unreadable');
  });

  it.each([
    { name: 'Delete Entry', press: 'Delete Entry', title: 'Delete history entry?', confirm: 'Delete', sent: ['delete_history_entry', { sessionId: 'a' }], left: ['b'] },
    { name: 'Clear All History', press: 'Clear All History', title: 'Clear all cleanup history?', confirm: 'Clear All', sent: ['clear_all_history', {}], left: [] },
  ])('asks before $name: Cancel keeps every record, the danger button removes', async ({ press, title, confirm, sent, left }) => {
    let stored = [session('a', 'completed', 1), session('b', 'completed', 1)];
    const changes: Array<[string, Args]> = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        if (cmd === 'delete_history_entry') stored = stored.filter((s) => s.session_id !== args.sessionId);
        if (cmd === 'clear_all_history') stored = [];
        if (cmd !== 'list_cleanup_history') changes.push([cmd, args]);
        return cmd === 'list_cleanup_history' ? stored : null;
      },
      subscribe: () => () => {},
    });
    act(() => render(<><HistoryView /><ConfirmHost /></>, host));
    await settle();
    // Opens the question, checks it, and answers it with the button `label`.
    const answer = async (label: string) => {
      await act(async () => button(press)!.click());
      const dialog = host.querySelector('.confirm-card')!;
      expect(dialog.querySelector('h2')!.textContent).toBe(title);
      expect(dialog.querySelector('[data-autofocus]')!.className).toContain('danger');
      await act(async () => [...dialog.querySelectorAll('button')].find((b) => b.textContent === label)!.click());
      await settle();
    };
    await answer('Cancel');
    expect(changes).toEqual([]);
    expect(host.querySelectorAll('[data-testid="history-session"]')).toHaveLength(2);

    await answer(confirm);
    expect(changes).toEqual([sent]);
    expect([...host.querySelectorAll<HTMLElement>('[data-testid="history-session"]')].map((e) => e.dataset.session)).toEqual(left);
  });
  it('lists two names that differ only in a byte that is not text as two marked rows and restores their session by its id', async () => {
    const ff = '/h/Downloads/bad\u0000FFname.bin';
    const fe = '/h/Downloads/bad\u0000FEname.bin';
    const calls: Array<[string, Args]> = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        calls.push([cmd, args]);
        if (cmd === 'list_cleanup_history')
          return [{ ...session('bytes', 'completed', 0), deleted_files: [{ original_path: ff, size: 8 }, { original_path: fe, size: 2 }] }];
        if (cmd === 'restore_session') return { restored: 1, unrestored: 1, reason: `Something is in the way at ${fe}`, put_back_elsewhere: 0, emptied: 0 };
        return null;
      },
      subscribe: () => () => {},
    });
    act(() => render(<><HistoryView /><ConfirmHost /></>, host));
    await settle();
    await act(async () => button('Show Details')!.click());
    const rows = [...host.querySelectorAll<HTMLElement>('.history-file')];
    expect(rows).toHaveLength(2);
    expect(rows.map((row) => row.querySelectorAll('.not-text-mark').length)).toEqual([1, 1]);
    // The tooltips spell the bytes, so the two rows can be told apart.
    expect(rows.map((row) => row.querySelector('.history-path')!.getAttribute('title'))).toEqual([
      expect.stringContaining('bad\\xFFname.bin'),
      expect.stringContaining('bad\\xFEname.bin'),
    ]);

    await act(async () => button('Restore Files')!.click());
    await settle();
    // The session's manifest holds the bytes: only its id goes back.
    expect(calls.filter(([cmd]) => cmd === 'restore_session')).toEqual([['restore_session', { sessionId: 'bytes' }]]);
    const told = host.querySelector('.confirm-card')!;
    expect(readableText(told)).toContain('/h/Downloads/bad\uFFFDname.bin');
    expect(readableText(told)).not.toContain('\u0000');
  });
});
