// When the app may ask for a review: only after the user has seen it work a few times, and
// never pestering. The record lives in local storage under one key.

import { safeLocalStorage } from '../storage';

export const REVIEW_PROMPT_KEY = 'jvq.reviewPrompt';
export const CLEANED_EVENT = 'jvq:cleaned';

export interface ReviewPromptState {
  cleans: number;
  freed: number;
  firstClean: number | null; // ms since the epoch
  asks: number;
  lastAsked: number | null;
  done: boolean;
}

const DAY_MS = 86_400_000;
export const emptyReviewState = (): ReviewPromptState => ({ cleans: 0, freed: 0, firstClean: null, asks: 0, lastAsked: null, done: false });

const finite = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : fallback);
const optionalTime = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// A damaged record counts as a fresh start rather than failing.
export function parseReviewState(text: string | null): ReviewPromptState {
  if (!text) return emptyReviewState();
  try {
    const raw = JSON.parse(text) as Record<string, unknown>;
    if (typeof raw !== 'object' || raw === null) return emptyReviewState();
    return {
      cleans: finite(raw.cleans, 0),
      freed: finite(raw.freed, 0),
      firstClean: optionalTime(raw.firstClean),
      asks: finite(raw.asks, 0),
      lastAsked: optionalTime(raw.lastAsked),
      done: raw.done === true,
    };
  } catch {
    return emptyReviewState();
  }
}

export function recordCleanIn(state: ReviewPromptState, bytes: number, now: number): ReviewPromptState {
  return { ...state, cleans: state.cleans + 1, freed: state.freed + Math.max(0, bytes), firstClean: state.firstClean ?? now };
}

export function isReviewEligible(state: ReviewPromptState, now: number): boolean {
  if (state.done || state.cleans < 2 || state.freed < 1e9 || state.asks >= 2) return false;
  if (state.firstClean === null || now - state.firstClean < 3 * DAY_MS) return false;
  return state.lastAsked === null || now - state.lastAsked >= 90 * DAY_MS;
}

function update(change: (state: ReviewPromptState) => ReviewPromptState): void {
  const storage = safeLocalStorage();
  if (!storage) return;
  try {
    storage.setItem(REVIEW_PROMPT_KEY, JSON.stringify(change(parseReviewState(storage.getItem(REVIEW_PROMPT_KEY)))));
  } catch {
    // storage full or refused: the prompt simply waits
  }
}

export const recordClean = (bytes: number) => update((s) => recordCleanIn(s, bytes, Date.now()));
export const recordReviewAsked = () => update((s) => ({ ...s, asks: s.asks + 1, lastAsked: Date.now() }));
export const markReviewDone = () => update((s) => ({ ...s, done: true }));

export function announceCleaned(bytes: number): void {
  recordClean(bytes);
  window.dispatchEvent(new CustomEvent(CLEANED_EVENT, { detail: { bytes } }));
}
