import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from './bridge';
import { PageDialogs, dialogAnswer, type DialogQuestion } from './PageDialogs';

const host = document.createElement('div');
document.body.appendChild(host);

function browserShell() {
  const calls: [string, unknown][] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      return null;
    },
    subscribe: (event, cb) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
  });
  return { calls, ask: (q: unknown) => act(() => listeners.get('shell://dialog')!(q)) };
}

afterEach(() => {
  render(null, host);
  setTransport(null);
});

describe('dialogs answered by the page', () => {
  it.each([
    { name: 'message confirmed', q: { id: 1, kind: 'message' }, ok: true, path: '', answer: 'ok' },
    { name: 'message cancelled', q: { id: 1, kind: 'message' }, ok: false, path: '', answer: 'cancel' },
    { name: 'save with a path', q: { id: 1, kind: 'save' }, ok: true, path: ' /tmp/a.csv ', answer: '/tmp/a.csv' },
    { name: 'save with nothing typed', q: { id: 1, kind: 'save' }, ok: true, path: '  ', answer: null },
    { name: 'open several', q: { id: 1, kind: 'open', multiple: true }, ok: true, path: '/a', answer: ['/a'] },
    { name: 'open cancelled', q: { id: 1, kind: 'open' }, ok: false, path: '/a', answer: null },
  ])('$name', ({ q, ok, path, answer }) => {
    expect(dialogAnswer(q as DialogQuestion, ok, path)).toEqual(answer);
  });

  it('shows one question at a time, as text, and replies with its id', async () => {
    const shell = browserShell();
    act(() => render(<PageDialogs />, host));
    shell.ask({ id: 7, kind: 'message', title: '<b>Keep?</b>', message: 'm', ok_label: 'Keep', cancel_label: 'Quit' });
    shell.ask({ id: 8, kind: 'message', title: 'second' });
    shell.ask({ kind: 'message' });
    expect(host.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(host.querySelector('h2')!.textContent).toBe('<b>Keep?</b>');
    expect(host.querySelector('b')).toBeNull();
    await act(() => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Keep')!.click());
    expect(shell.calls).toEqual([['shell:dialog_reply', { id: 7, answer: 'ok' }]]);
    expect(host.querySelector('h2')!.textContent).toBe('second');
  });
});
