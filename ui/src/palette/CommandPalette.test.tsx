import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountPoint, settle } from '../shared/testing/kit';
import { CommandPalette } from './CommandPalette';
import { FileSearch, SEARCH_DELAY_MS, type PaletteAction } from './paletteModel';

const host = mountPoint();
const HOSTILE = '<img src=x onerror=alert(1)>';

// A search whose answers the test gives by hand, recording every start and cancel.
function fakeSearch() {
  const started: Array<{ query: string; id: string; resolve: (rows: unknown) => void; reject: (e: unknown) => void }> = [];
  const cancelled: string[] = [];
  let ids = 0;
  const search = new FileSearch({
    search: (query, id) => new Promise((resolve, reject) => started.push({ query, id, resolve, reject })),
    cancel: async (id) => void cancelled.push(id),
    newId: () => `s${++ids}`,
  });
  return { search, started, cancelled };
}

const ran: string[] = [];
const actions: PaletteAction[] = [
  { id: 'scan-full-mac', label: 'Scan Full Mac', keywords: 'scan disk whole drive volume', icon: 'drive', run: () => ran.push('scan-full-mac') },
  { id: 'scan-home', label: 'Scan Home Folder', keywords: 'scan home user', icon: 'home', run: () => ran.push('scan-home') },
];

function mount(search: FileSearch, reveal: (path: string) => Promise<unknown> = async () => null) {
  const state = { open: true, closed: 0, navigated: [] as string[] };
  const draw = () =>
    act(() =>
      render(
        <CommandPalette
          open={state.open}
          onClose={() => {
            state.closed += 1;
            state.open = false;
            draw();
          }}
          onNavigate={(id) => state.navigated.push(id)}
          actions={actions}
          search={search}
          reveal={reveal}
        />,
        host,
      ),
    );
  draw();
  const input = () => host.querySelector<HTMLInputElement>('.palette-input')!;
  const type = (text: string) =>
    act(() => {
      input().value = text;
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });
  const key = (k: string) => act(() => void input().dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })));
  const rows = () => [...host.querySelectorAll('.palette-row')].map((r) => r.querySelector('.palette-label')!.textContent);
  const selected = () => host.querySelector('.palette-row.selected .palette-label')?.textContent;
  return { state, type, key, rows, selected };
}

beforeEach(() => {
  vi.useFakeTimers();
  ran.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('CommandPalette', () => {
  it('lists the Scan Home action before any view for "home", and starts no search below two characters', async () => {
    const { search, started } = fakeSearch();
    const palette = mount(search);
    palette.type('h');
    vi.advanceTimersByTime(SEARCH_DELAY_MS * 2);
    expect(started).toHaveLength(0);
    expect(host.textContent).not.toContain('Files');
    palette.type('home');
    expect(palette.rows()[0]).toBe('Scan Home Folder');
    expect(host.querySelector('.palette-section')!.textContent).toBe('Actions');
  });

  it('searches once, 300 ms after the last keystroke, and never shows what a cancelled search answered', async () => {
    const { search, started, cancelled } = fakeSearch();
    const palette = mount(search);
    palette.type('re');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    palette.type('rep');
    vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    palette.type('repo');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    expect(started.map((s) => s.query)).toEqual(['re', 'repo']);
    expect(cancelled).toEqual(['s1']);
    started[0].reject('Task join error: gone');
    started[1].resolve([{ name: HOSTILE, path: `/h/${HOSTILE}`, size: 10, is_dir: false, modified: 0, category: 'document' }]);
    await act(async () => {});
    expect(host.querySelector('.palette-error')).toBeNull();
    expect(palette.rows()).toContain(HOSTILE);
    expect(host.querySelector('img')).toBeNull();
    expect(host.textContent).toContain('1 result');
  });

  // The superseded search answers last, after the current one: only a guard keeps it out.
  it.each([
    { late: 'a failure', answer: (old: { reject: (e: unknown) => void }) => old.reject('Task join error: gone') },
    { late: 'rows', answer: (old: { resolve: (rows: unknown) => void }) => old.resolve([{ name: 'stale.txt', path: '/h/stale.txt', size: 1, is_dir: false, modified: 0, category: 'document' }]) },
  ])('keeps the current answer when the superseded search brings $late afterwards', async ({ answer }) => {
    const { search, started } = fakeSearch();
    const palette = mount(search);
    palette.type('re');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    palette.type('repo');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    started[1].resolve([{ name: 'repo.txt', path: '/h/repo.txt', size: 10, is_dir: false, modified: 0, category: 'document' }]);
    await act(async () => {});
    answer(started[0] as never);
    await act(async () => {});
    expect(host.querySelector('.palette-error')).toBeNull();
    expect(palette.rows()).toContain('repo.txt');
    expect(palette.rows()).not.toContain('stale.txt');
    expect(host.textContent).toContain('1 result');
  });

  it('moves with the arrows, stopping at the ends, and Enter on a view navigates and closes', async () => {
    const { search } = fakeSearch();
    const palette = mount(search);
    palette.key('ArrowUp');
    expect(palette.selected()).toBe('Scan Full Mac');
    palette.key('ArrowDown');
    palette.key('ArrowDown');
    expect(palette.selected()).toBe('Insights');
    palette.key('Enter');
    expect(palette.state).toMatchObject({ navigated: ['insights'], closed: 1 });
  });

  it('reveals a file and stays open, showing a failed reveal; closing cancels the search in flight', async () => {
    const { search, started, cancelled } = fakeSearch();
    const revealed: string[] = [];
    const palette = mount(search, async (path) => {
      revealed.push(path);
      throw 'Failed to open Finder: missing';
    });
    palette.type('report');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    started[0].resolve([{ name: 'report.txt', path: '/h/report.txt', size: 10, is_dir: false, modified: 0, category: 'document' }]);
    await act(async () => {});
    await act(async () => void host.querySelector<HTMLElement>('.palette-row:last-of-type')!.click());
    await settle(3);
    expect(revealed).toEqual(['/h/report.txt']);
    expect(host.querySelector('.palette-error')!.textContent).toBe('Failed to open Finder: missing');
    expect(palette.state.closed).toBe(0);
    palette.type('reports');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    palette.key('Escape');
    await settle(3);
    expect(palette.state.closed).toBe(1);
    expect(cancelled).toEqual(['s2']);
  });
});
