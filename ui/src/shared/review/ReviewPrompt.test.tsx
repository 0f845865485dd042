import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackEnd, mountPoint, settle } from '../testing/kit';
import { ReviewPrompt, REVIEW_DELAY_MS } from './ReviewPrompt';
import { announceCleaned, parseReviewState, REVIEW_PROMPT_KEY, requestWriteReview } from './reviewPrompt';

const host = mountPoint();
const advance = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});
const DAY = 86_400_000;
const card = () => host.querySelector('[data-corner-card="review"]');
const stored = () => parseReviewState(localStorage.getItem(REVIEW_PROMPT_KEY));
const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === label)!;

// One more cleanup makes this record eligible: two earlier ones freed 2 GB four days ago.
const nearlyEligible = () =>
  localStorage.setItem(REVIEW_PROMPT_KEY, JSON.stringify({ cleans: 1, freed: 2e9, firstClean: Date.now() - 4 * DAY, asks: 0, lastAsked: null, done: false }));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  localStorage.clear();
  act(() => render(<ReviewPrompt />, host));
});
afterEach(() => {
  vi.useRealTimers();
  document.querySelectorAll('.modal-overlay').forEach((e) => e.remove());
});

describe('the review card', () => {
  it('shows 1.2 s after a qualifying cleanup, and counts the ask', async () => {
    nearlyEligible();
    act(() => announceCleaned(10));
    await advance(REVIEW_DELAY_MS - 1);
    expect(card()).toBeNull();
    await advance(1);
    expect(card()?.textContent).toContain('Is Brisklane helping?');
    expect(stored()).toMatchObject({ cleans: 2, asks: 1 });
  });

  it('does not show for the first cleanups however much they free', async () => {
    act(() => announceCleaned(5e9));
    act(() => announceCleaned(5e9));
    await advance(5_000);
    expect(card()).toBeNull();
    expect(stored()).toMatchObject({ cleans: 2, asks: 0 });
  });

  it('is skipped without an ask when a dialog is open when the delay ends', async () => {
    nearlyEligible();
    act(() => announceCleaned(10));
    const overlay = document.body.appendChild(document.createElement('div'));
    overlay.className = 'modal-overlay';
    await advance(REVIEW_DELAY_MS);
    expect(card()).toBeNull();
    expect(stored().asks).toBe(0);
  });

  it('restarts the delay for a second cleanup within it and asks once', async () => {
    nearlyEligible();
    act(() => announceCleaned(10));
    await advance(800);
    act(() => announceCleaned(10));
    await advance(800);
    expect(card()).toBeNull();
    await advance(400);
    expect(card()).not.toBeNull();
    expect(stored()).toMatchObject({ cleans: 3, asks: 1 });
  });

  it('after "Don’t ask again" never shows again', async () => {
    nearlyEligible();
    act(() => announceCleaned(10));
    await advance(REVIEW_DELAY_MS);
    act(() => button('Don’t ask again').click());
    expect(card()).toBeNull();
    expect(stored().done).toBe(true);
    vi.setSystemTime(Date.now() + 200 * DAY);
    act(() => announceCleaned(5e9));
    await advance(REVIEW_DELAY_MS);
    expect(card()).toBeNull();
  });

  it('hides on Escape and gives way to the form on "Write a Review"', async () => {
    nearlyEligible();
    act(() => announceCleaned(10));
    await advance(REVIEW_DELAY_MS);
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(card()).toBeNull();
    fakeBackEnd(() => null);
    act(() => requestWriteReview());
    await settle(2);
    expect(document.querySelector('[data-testid="review-form"]')).not.toBeNull();
  });
});
