import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from './bridge';
import { PageDialogs, dialogAnswer, menuEntries, placeMenu, type DialogQuestion } from './PageDialogs';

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

  it.each([
    { name: 'the save filter', q: { filter: { name: 'CSV', extensions: ['csv'] } }, shown: ['CSV (*.csv)'] },
    {
      name: 'the open filters',
      q: { filters: [{ name: 'Photos and videos', extensions: ['jpg', 'mov'] }, { name: 'All files', extensions: [] }] },
      shown: ['Photos and videos (*.jpg, *.mov)', 'All files'],
    },
    { name: 'filters of another shape left out', q: { filter: 'CSV', filters: [{ name: 3, extensions: [] }, null] }, shown: [] },
  ])('names $name', ({ q, shown }) => {
    const shell = browserShell();
    act(() => render(<PageDialogs />, host));
    shell.ask({ id: 1, kind: 'open', title: 'Pick', ...q });
    expect([...host.querySelectorAll('.page-dialog-filter')].map((p) => p.textContent)).toEqual(shown);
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

describe('context menus drawn by the page', () => {
  const menu = {
    id: 9,
    kind: 'menu',
    items: [
      { id: 'open', label: '<img src=x onerror=alert(1)>Open' },
      { separator: true },
      { id: 'queued', label: 'Already in Cleanup List', enabled: false },
      { id: 'trash', label: 'Move to Trash', enabled: true },
    ],
    x: 30,
    y: 40,
  };
  const items = () => [...host.querySelectorAll<HTMLElement>('[role="menuitem"]')];

  it('shows the entries as text, with disabled entries and separators marked', () => {
    const shell = browserShell();
    act(() => render(<PageDialogs />, host));
    shell.ask(menu);
    expect(host.querySelector('[role="menu"]')).not.toBeNull();
    expect(items().map((item) => item.textContent)).toEqual([
      '<img src=x onerror=alert(1)>Open',
      'Already in Cleanup List',
      'Move to Trash',
    ]);
    expect(host.querySelector('img')).toBeNull();
    expect(items().map((item) => item.getAttribute('aria-disabled'))).toEqual([null, 'true', null]);
    expect(host.querySelectorAll('[role="separator"]')).toHaveLength(1);
    expect(document.activeElement).toBe(items()[0]);
  });

  it.each([
    { name: 'an enabled entry is clicked', act: () => items()[2].click(), answer: 'trash' },
    {
      name: 'Escape is pressed',
      act: () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      answer: null,
    },
    {
      name: 'a click lands outside the menu',
      act: () => host.querySelector<HTMLElement>('.page-menu-scrim')!.click(),
      answer: null,
    },
  ])('answers when $name and closes', async ({ act: perform, answer }) => {
    const shell = browserShell();
    const opener = document.body.appendChild(document.createElement('button'));
    opener.focus();
    act(() => render(<PageDialogs />, host));
    shell.ask(menu);
    items()[1].click(); // disabled: nothing happens
    expect(shell.calls).toEqual([]);
    await act(perform);
    expect(shell.calls).toEqual([['shell:dialog_reply', { id: 9, answer }]]);
    expect(host.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('moves between enabled entries with the arrow keys', () => {
    const shell = browserShell();
    act(() => render(<PageDialogs />, host));
    shell.ask(menu);
    const press = (key: string) => document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    press('ArrowDown');
    expect(document.activeElement).toBe(items()[2]);
    press('ArrowDown');
    expect(document.activeElement).toBe(items()[0]);
    press('ArrowUp');
    expect(document.activeElement).toBe(items()[2]);
  });

  it('leaves out entries of another shape', () => {
    expect(menuEntries([{ id: 'a', label: 'A' }, { id: 1, label: 'B' }, 'C', null, { separator: 'yes' }])).toEqual([
      { id: 'a', label: 'A', enabled: true },
    ]);
    expect(menuEntries('not a list')).toEqual([]);
  });

  it.each([
    { name: 'fits at the point', x: 100, y: 50, left: 100, top: 50 },
    { name: 'slides left from the right edge', x: 750, y: 50, left: 596, top: 50 },
    { name: 'slides up from the bottom edge', x: 100, y: 580, left: 100, top: 396 },
    { name: 'stays off a negative point', x: -20, y: -5, left: 4, top: 4 },
  ])('places the menu: $name', ({ x, y, left, top }) => {
    expect(placeMenu({ x, y }, { width: 200, height: 200 }, { width: 800, height: 600 })).toEqual({ left, top });
  });
});
