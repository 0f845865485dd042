import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { CLEANED_EVENT } from '../shared/review/reviewPrompt';
import { settle } from '../shared/testing/kit';
import { BrowserView } from './BrowserView';
import type { BrowserPrivacyReport } from './browserModel';

const host = document.createElement('div');
document.body.appendChild(host);

const reports = (chromeRunning = false): BrowserPrivacyReport[] => [
  {
    browser: 'Google Chrome',
    running: chromeRunning,
    categories: [
      { id: 'cookies', label: 'Cookies', size: 1000, paths: ['/h/chrome/Cookies'] },
      { id: 'cache', label: 'Cache', size: 4000, paths: ['/h/chrome/Cache', '/h/chrome-cache/Cache'] },
    ],
  },
  {
    browser: 'Firefox',
    running: false,
    categories: [
      { id: 'history', label: 'History', size: 9000, paths: ['/h/ff/places.sqlite'], kept: 'bookmarks' },
      { id: 'cookies', label: 'Cookies', size: 500, paths: ['/h/ff/cookies.sqlite'] },
    ],
  },
];

function backEnd(options: { sweepFails?: boolean } = {}) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_browser_privacy') return reports();
      if (cmd === 'sweep_browser_paths' && options.sweepFails) throw 'Close Google Chrome first — its data files are in use. Quit the browser, then sweep.';
      return cmd === 'sweep_browser_paths' ? {} : null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const card = (browser: string) => host.querySelector(`[data-browser="${browser}"]`)!;
const tick = (browser: string, category: string) =>
  act(async () => (card(browser).querySelector(`[data-category=${category}] input`) as HTMLInputElement).click());
const sweepButton = () => host.querySelector('[data-testid=browser-sweep]') as HTMLButtonElement;
const confirmButton = () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Move to Trash') as HTMLButtonElement;

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

async function mounted(calls = backEnd()) {
  act(() => render(<><BrowserView /><ConfirmHost /></>, host));
  await settle();
  return calls;
}

describe('Browser Privacy Sweep', () => {
  it('scans on mount with nothing selected, then sweeps the ticked categories after the confirmation', async () => {
    const cleaned: number[] = [];
    const onCleaned = (e: Event) => cleaned.push((e as CustomEvent).detail.bytes);
    window.addEventListener(CLEANED_EVENT, onCleaned);
    const calls = await mounted();
    expect(host.querySelectorAll('input[type=checkbox]:checked')).toHaveLength(0);
    expect(sweepButton().disabled).toBe(true);

    await tick('Google Chrome', 'cache');
    await tick('Firefox', 'cookies');
    expect(host.querySelector('.action-footer-summary')?.textContent).toBe('2 categories selected · 4.50 KB');
    await act(async () => sweepButton().click());
    await settle();
    expect(document.body.textContent).toContain('Move browser data to the Trash?');
    await act(async () => confirmButton().click());
    await settle();
    window.removeEventListener(CLEANED_EVENT, onCleaned);

    // A finished scan also records its badge; that call is not the view's own.
    const own = calls.filter(([cmd]) => cmd !== 'record_achievement');
    expect(own.map(([cmd]) => cmd)).toEqual(['scan_browser_privacy', 'sweep_browser_paths', 'scan_browser_privacy']);
    expect(own[1][1]).toEqual({ paths: ['/h/chrome/Cache', '/h/chrome-cache/Cache', '/h/ff/cookies.sqlite'] });
    expect(cleaned).toEqual([4500]);
    expect(host.querySelector('[data-testid=browser-notice]')?.textContent).toBe('Selected browser data moved to Trash (recoverable).');
    expect(host.querySelectorAll('input[type=checkbox]:checked')).toHaveLength(0);
  });

  // Firefox keeps the bookmarks in its history's file: the row says so, cannot be ticked, and
  // neither Select all nor the card's total takes it.
  it('shows a kept category with its reason and never sweeps it', async () => {
    const calls = await mounted();
    const history = card('Firefox').querySelector('[data-category=history]')!;
    const box = history.querySelector('input') as HTMLInputElement;
    expect(box.disabled).toBe(true);
    expect(history.textContent).toContain('Kept: this browser stores your bookmarks in the same file as your history');
    expect(card('Firefox').querySelector('.browser-card-size')?.textContent).toBe('500 B');

    await act(async () => (host.querySelector('.select-all input') as HTMLInputElement).click());
    expect(box.checked).toBe(false);
    expect(host.querySelector('.action-footer-summary')?.textContent).toBe('3 categories selected · 5.50 KB');
    await act(async () => sweepButton().click());
    await settle();
    await act(async () => confirmButton().click());
    await settle();
    const sweep = calls.find(([cmd]) => cmd === 'sweep_browser_paths');
    expect(sweep?.[1]).toEqual({ paths: ['/h/chrome/Cookies', '/h/chrome/Cache', '/h/chrome-cache/Cache', '/h/ff/cookies.sqlite'] });
  });

  it('shows the refusal of a running owner in the banner', async () => {
    await mounted(backEnd({ sweepFails: true }));
    await tick('Google Chrome', 'cookies');
    await act(async () => sweepButton().click());
    await settle();
    await act(async () => confirmButton().click());
    await settle();
    expect(host.querySelector('[data-testid=browser-error]')?.textContent).toBe(
      'Close Google Chrome first — its data files are in use. Quit the browser, then sweep.',
    );
  });
});
