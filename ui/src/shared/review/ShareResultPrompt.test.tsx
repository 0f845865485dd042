import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { announceDiskChange } from '../commands/invoke';
import { fakeBackEnd, mountPoint, settle } from '../testing/kit';
import { announceCleaned } from './reviewPrompt';
import { SHARE_CHECK_DELAY_MS, ShareResultPrompt } from './ShareResultPrompt';
import { parseShareResultState, SHARE_RESULT_KEY } from './shareResult';

const host = mountPoint();
const GB = 1e9;
let available = 100 * GB;
const card = () => document.querySelector('[data-corner-card="share"]');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

// The disk reads `free` after a cleanup; the card is checked 1.5 s after the announcement.
async function cleanupLeaves(free: number) {
  available = free;
  act(() => announceDiskChange());
  await settle(5);
  act(() => announceCleaned(1));
  await act(async () => {
    await vi.advanceTimersByTimeAsync(SHARE_CHECK_DELAY_MS);
  });
}

it('offers the picture from 5 GB freed by the disk’s readings, and not after two dismissals', async () => {
  fakeBackEnd((cmd) => (cmd === 'get_disk_usage' ? { total: 1000 * GB, used: 0, available, purgeable: 0, finder_available: available } : null));
  act(() => render(<ShareResultPrompt />, host));
  await settle(5);

  await cleanupLeaves(104.9 * GB);
  expect(card()).toBeNull();
  await cleanupLeaves(105 * GB);
  expect(card()?.querySelector('h2')?.textContent).toBe('Nice, you freed 5.00 GB');
  act(() => [...card()!.querySelectorAll('button')].find((b) => b.textContent === 'Not now')!.click());
  expect(card()).toBeNull();

  // Measured again from what the dismissed card called "after".
  await cleanupLeaves(109 * GB);
  expect(card()).toBeNull();
  await cleanupLeaves(110 * GB);
  expect(card()).not.toBeNull();
  act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
  expect(card()).toBeNull();
  expect(parseShareResultState(localStorage.getItem(SHARE_RESULT_KEY))).toEqual({ dismissals: 2, off: false });

  await cleanupLeaves(200 * GB);
  expect(card()).toBeNull();
});
