import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { settle } from '../shared/testing/kit';
import { SellPrepView } from './SellPrepView';
import { DONE_KEY } from './sellPrepModel';

const host = document.createElement('div');
document.body.appendChild(host);

function backEnd(status: unknown, paneFailure = 'Couldn\'t open Settings: not available on this platform') {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'get_sell_prep_status') return status;
      if (cmd === 'open_settings_pane') throw paneFailure;
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const status = { last_backup_secs: null, apple_account_signed_in: true, bluetooth_devices: ['AirPods', 'Keyboard'], external_volumes: [] };
const step = (id: string) => host.querySelector(`[data-step=${id}]`) as HTMLElement;
const click = (el: Element | null) => act(() => (el as HTMLElement).click());

beforeEach(() => localStorage.clear());
afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('SellPrepView', () => {
  it('keeps its ticks when the view comes back, and moves the next step on', async () => {
    backEnd(status);
    act(() => render(<SellPrepView />, host));
    await settle();
    expect(step('backup').classList.contains('is-next')).toBe(true);
    click(step('backup').querySelector('[data-testid=sellprep-toggle]'));
    click(step('findmy').querySelector('[data-testid=sellprep-toggle]')); // the open step followed
    expect(localStorage.getItem(DONE_KEY)).toBe('["backup","findmy"]');

    act(() => render(null, host));
    act(() => render(<SellPrepView />, host));
    await settle();
    expect(step('backup').classList.contains('is-done')).toBe(true);
    expect(step('findmy').classList.contains('is-done')).toBe(true);
    expect(step('signout').classList.contains('is-next')).toBe(true);
    expect(host.querySelector('[data-testid=sellprep-count]')?.textContent).toBe('2 of 8 steps done');
    expect(host.querySelector('[data-testid=sellprep-next]')?.textContent).toBe('Next: Sign out of your Apple Account');

    click(host.querySelector('.page-header-actions button'));
    expect(localStorage.getItem(DONE_KEY)).toBe('[]');
    expect(step('backup').classList.contains('is-next')).toBe(true);
  });

  it('annotates steps from the machine state and says when a pane cannot open', async () => {
    const calls = backEnd(status);
    act(() => render(<SellPrepView />, host));
    await settle();
    expect(step('backup').querySelector('.sellprep-note')?.textContent).toBe('No Time Machine backup found');
    expect(step('signout').querySelector('.sellprep-note')?.textContent).toBe('Signed in');
    expect(step('bluetooth').querySelector('.sellprep-note')?.textContent).toBe('AirPods, Keyboard');
    expect(step('drives').querySelector('.sellprep-note')?.textContent).toBe('No external drives connected');

    await act(async () => (step('backup').querySelector('.button-primary') as HTMLElement).click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'open_settings_pane')).toEqual([['open_settings_pane', { pane: 'time-machine' }]]);
    expect(host.querySelector('[role=alert]')?.textContent).toContain('not available on this platform');
    expect(calls.map(([cmd]) => cmd).every((cmd) => cmd === 'get_sell_prep_status' || cmd === 'open_settings_pane')).toBe(true);
  });

  it('shows no annotations when the state cannot be read', async () => {
    setTransport({ kind: 'http', call: async () => { throw 'Task join error: gone'; }, subscribe: () => () => {} });
    act(() => render(<SellPrepView />, host));
    await settle();
    expect(host.querySelectorAll('.sellprep-note')).toHaveLength(0);
  });
});
