import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { HistorySetAsideNotice } from './HistorySetAsideNotice';

const host = document.createElement('div');
document.body.appendChild(host);

// A back end that only sends events, as the shell delivers them.
function backEnd() {
  const listeners = new Map<string, Array<(payload: unknown) => void>>();
  setTransport({
    kind: 'http',
    call: async () => null,
    subscribe: (event, cb) => {
      listeners.set(event, [...(listeners.get(event) ?? []), cb]);
      return () => listeners.set(event, (listeners.get(event) ?? []).filter((c) => c !== cb));
    },
  });
  return { send: (event: string, payload: unknown) => act(() => (listeners.get(event) ?? []).forEach((cb) => cb(payload))) };
}

const notice = () => host.querySelector('[data-testid="history-set-aside"]');

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('HistorySetAsideNotice', () => {
  it('says once which file was set aside, until closed', () => {
    const { send } = backEnd();
    act(() => render(<HistorySetAsideNotice />, host));
    expect(notice()).toBeNull();
    send('monitor://history-set-aside', { name: 'monitor-history.unreadable-20240601T120000Z.sqlite3' });
    expect(notice()?.getAttribute('role')).toBe('alert');
    expect(notice()?.textContent).toContain(
      'The recorded monitor history couldn’t be read. Brisklane kept the file as “monitor-history.unreadable-20240601T120000Z.sqlite3” in its data folder and started a new history.',
    );
    act(() => (notice()?.querySelector('button') as HTMLButtonElement).click());
    expect(notice()).toBeNull();
  });

  it('shows nothing for a payload without a file name', () => {
    const { send } = backEnd();
    act(() => render(<HistorySetAsideNotice />, host));
    for (const payload of [null, {}, { name: '' }, { name: 7 }, 'monitor-history.sqlite3']) send('monitor://history-set-aside', payload);
    expect(notice()).toBeNull();
  });
});
