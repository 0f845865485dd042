import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { mountPoint, settle } from '../shared/testing/kit';
import { SnapshotsView } from './SnapshotsView';
import type { LocalSnapshot } from './snapshotsModel';

const host = mountPoint();

const timeMachine = (date: string, display = `${date.slice(0, 10)} ${date.slice(11, 13)}:${date.slice(13, 15)}:${date.slice(15)}`): LocalSnapshot => ({
  name: `com.apple.TimeMachine.${date}.local`, date, display_date: display, kind: 'timeMachine', system_managed: false,
});
const update: LocalSnapshot = { name: 'com.apple.os.update-ABC', date: 'com.apple.os.update-ABC', display_date: 'com.apple.os.update-ABC', kind: 'systemUpdate', system_managed: true };

// A back end that lists `lists` in turn and records every call.
function backEnd(lists: Array<LocalSnapshot[] | Error>, deleteFails = false) {
  const calls: Array<[string, unknown]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'list_local_snapshots') {
        const next = lists.length > 1 ? lists.shift()! : lists[0];
        if (next instanceof Error) throw next.message;
        return next;
      }
      if (cmd === 'delete_local_snapshot' && deleteFails) throw 'Refusing to delete a system-managed or invalid snapshot token: x';
      if (cmd === 'get_disk_usage') return { total: 500e9, used: 300e9, available: 200e9, purgeable: 0, finder_available: 200e9 };
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const click = (element: Element) => act(async () => (element as HTMLElement).click());

afterEach(() => act(() => render(null, host)));

describe('SnapshotsView', () => {
  it('lists snapshots and deletes a Time Machine one after the confirmation', async () => {
    const calls = backEnd([[timeMachine('2024-01-15-103045'), update], [update]]);
    act(() => render(<><SnapshotsView /><ConfirmHost /></>, host));
    await settle();

    expect(host.querySelector('.page-header-subtitle')!.textContent).toBe('2 snapshots on this disk · 1 reclaimable, 1 system-managed');
    expect([...host.querySelectorAll('[data-testid=snapshot-row]')].map((row) => row.querySelector('strong')!.textContent)).toEqual(['2024-01-15 10:30:45', 'com.apple.os.update-ABC']);
    expect(host.textContent).toContain('Protected by macOS — safe to leave');
    expect(host.textContent).toContain('1 owned by macOS');
    expect(host.querySelectorAll('[data-testid=snapshot-row] button')).toHaveLength(1);

    await click(button('Delete')!);
    expect(document.querySelector('#confirm-message')!.textContent).toContain('Deleting 2024-01-15 10:30:45 frees that space immediately');
    await click(button('Delete Snapshot')!);
    await settle();
    expect(calls.filter(([cmd]) => cmd !== 'get_disk_usage' && cmd !== 'record_achievement').map(([cmd, args]) => [cmd, args])).toEqual([
      ['list_local_snapshots', {}],
      ['delete_local_snapshot', { date: '2024-01-15-103045' }],
      ['list_local_snapshots', {}],
    ]);
    expect(host.querySelector('.page-header-subtitle')!.textContent).toBe('1 snapshot on this disk · 0 reclaimable, 1 system-managed');
    expect(host.querySelector('[data-testid=snapshots-reclaimable]')!.textContent).toBe('0');
  });

  it('shows the empty state for no snapshots, and the panels with the error when the first listing fails', async () => {
    backEnd([[]]);
    act(() => render(<SnapshotsView />, host));
    await settle();
    expect(host.textContent).toContain('Nothing to Reclaim');

    act(() => render(null, host));
    backEnd([new Error('Failed to run tmutil: No such file or directory (os error 2)')]);
    act(() => render(<SnapshotsView />, host));
    await settle();
    expect(host.querySelector('[role=alert]')!.textContent).toBe('Failed to run tmutil: No such file or directory (os error 2)');
    expect(host.textContent).not.toContain('Nothing to Reclaim');
    expect(host.querySelector('[data-testid=snapshots-reclaimable]')!.textContent).toBe('0');
  });

  it('shows a refused deletion in the banner and lists again', async () => {
    const calls = backEnd([[timeMachine('2024-01-15-103045')]], true);
    act(() => render(<><SnapshotsView /><ConfirmHost /></>, host));
    await settle();
    await click(button('Delete')!);
    await click(button('Delete Snapshot')!);
    await settle();
    expect(host.querySelector('[role=alert]')!.textContent).toBe('Refusing to delete a system-managed or invalid snapshot token: x');
    expect(button('Delete')!.disabled).toBe(false);
    expect(calls.filter(([cmd]) => cmd === 'list_local_snapshots')).toHaveLength(1);
  });
});
