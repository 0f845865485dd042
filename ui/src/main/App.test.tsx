// The main window shell: which panes it keeps, what it tells the back end at start, and how
// the dialogs it owns share the screen.

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { MONITOR_SETTINGS_KEY } from '../shared/monitor/monitorSettings';
import { ONBOARDED_KEY } from './onboarding';
import { App } from './App';

const host = mountPoint();
beforeEach(() => localStorage.clear());

// A back end that answers `answers[cmd]` (a function of the arguments, or a value; null
// otherwise), records every call and lets the test send events.
function backEnd(answers: Record<string, unknown> = {}) {
  const calls: Array<[string, Args]> = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      return (typeof answer === 'function' ? answer(args) : answer) ?? null;
    },
    subscribe: (event, cb) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
  });
  return { calls, emit: (event: string, payload: unknown) => act(() => listeners.get(event)?.(payload)) };
}

const panes = () => [...host.querySelectorAll<HTMLElement>('[data-pane]')].map((pane) => `${pane.dataset.pane}${pane.hidden ? '' : '*'}`);
const press = (key: string) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });

describe('the main window', () => {
  it('opens on Insights, keeps every visited view mounted while hidden, and follows the menu bar', async () => {
    const shell = backEnd({ list_trash: { total_size: 0, item_count: 0, items: [] }, list_cleanup_history: [] });
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    expect(panes()).toEqual(['insights*']);
    await act(async () => host.querySelector<HTMLElement>('[data-view="trash"]')!.click());
    await settle();
    expect(panes()).toEqual(['insights', 'trash*']);
    await shell.emit('menubar://navigate', 'history');
    await settle();
    expect(panes()).toEqual(['insights', 'trash', 'history*']);
    await shell.emit('menubar://navigate', 'snapshots');
    expect(panes()).toEqual(['insights', 'trash', 'history', 'snapshots*']);
    expect(host.querySelector('[data-pane="snapshots"] h1')!.textContent).toBe('Local Snapshots');
  });

  it('hands the back end the settings only the page keeps and asks for Full Disk Access at start', async () => {
    localStorage.setItem(MONITOR_SETTINGS_KEY, JSON.stringify({ cpu_threshold: 90, mem_threshold: 0, menubar_stats: true, menubar_metrics: ['cpu'] }));
    const { calls } = backEnd();
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    expect(calls).toContainEqual(['set_monitor_settings', { cpuThreshold: 90, memThreshold: 0, menubarStats: true, menubarMetrics: ['cpu'] }]);
    expect(calls).toContainEqual(['set_native_language', { lang: 'en' }]);
    expect(calls.map(([cmd]) => cmd)).toContain('check_full_disk_access');
  });

  it('on a first start keeps a pending crash report above the first-cleanup wizard until it is answered', async () => {
    let pending = ['crash-1'];
    backEnd({
      check_pending_crashes: () => pending,
      read_crash_report: { kind: 'panic' },
      delete_crash_report: () => void (pending = []),
    });
    act(() => render(<App developerModeStoredAtLoad={false} />, host));
    await settle();
    const wizard = () => host.querySelector('[data-testid="first-cleanup-wizard"]');
    const crash = () => host.querySelector('.crash-report');
    expect(wizard()).not.toBeNull();
    expect(crash()!.contains(document.activeElement)).toBe(true);

    // The report must be answered; Escape is not the wizard's while the report is on top.
    await press('Escape');
    expect(crash()).not.toBeNull();
    expect(wizard()).not.toBeNull();

    await act(async () => [...crash()!.querySelectorAll('button')].find((b) => b.textContent === 'Don’t Send')!.click());
    await settle();
    expect(crash()).toBeNull();
    expect(wizard()!.contains(document.activeElement)).toBe(true);
    await press('Escape');
    expect(wizard()).toBeNull();
    expect(localStorage.getItem(ONBOARDED_KEY)).toBe('true');
  });
});
