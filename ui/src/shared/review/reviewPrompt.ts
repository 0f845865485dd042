// When the app may ask for a review: only after the user has seen it work a few times, and
// never pestering. The record lives in local storage under one key and only ever grows. Views
// announce each finished cleanup with a window event; the review prompt listens and decides.

import { readStored, safeLocalStorage, storedRecord, writeStored } from '../storage';

export const REVIEW_PROMPT_KEY = 'jvq.reviewPrompt';
export const CLEANED_EVENT = 'jvq:cleaned';
export const WRITE_REVIEW_EVENT = 'jvq:write-review';

export interface ReviewPromptState {
  cleans: number;
  freed: number;
  firstClean: number | null; // ms since the epoch
  asks: number;
  lastAsked: number | null;
  done: boolean;
}

const MINUTE_MS = 60_000;
const MIN_CLEANS = 2;
const MIN_FREED_BYTES = 1_000_000_000; // decimal: "a gigabyte" as the user reads it
const MIN_SINCE_FIRST_MS = 4_320 * MINUTE_MS; // three days
const MAX_ASKS = 2;
const MIN_SINCE_ASKED_MS = 2_160 * 60 * MINUTE_MS; // ninety days

export const emptyReviewState = (): ReviewPromptState => ({ cleans: 0, freed: 0, firstClean: null, asks: 0, lastAsked: null, done: false });

const count = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : fallback);
const time = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// The stored fields over the defaults; a field of the wrong type, or a damaged record, reads as
// its default rather than failing.
export function parseReviewState(text: string | null): ReviewPromptState {
  const defaults = emptyReviewState();
  const stored = storedRecord(text);
  if (!stored) return defaults;
  return {
    cleans: count(stored.cleans, defaults.cleans),
    freed: count(stored.freed, defaults.freed),
    firstClean: time(stored.firstClean),
    asks: count(stored.asks, defaults.asks),
    lastAsked: time(stored.lastAsked),
    done: stored.done === true,
  };
}

// A missing, negative or non-numeric byte count still counts the cleanup but frees nothing.
export function recordCleanIn(state: ReviewPromptState, bytes: unknown, now: number): ReviewPromptState {
  const freed = typeof bytes === 'number' && Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  return { ...state, cleans: state.cleans + 1, freed: state.freed + freed, firstClean: state.firstClean ?? now };
}

export function isReviewEligible(state: ReviewPromptState, now: number): boolean {
  if (state.done || state.cleans < MIN_CLEANS || state.freed < MIN_FREED_BYTES || state.asks >= MAX_ASKS) return false;
  if (state.firstClean === null || now - state.firstClean < MIN_SINCE_FIRST_MS) return false;
  return state.lastAsked === null || now - state.lastAsked >= MIN_SINCE_ASKED_MS;
}

// Read, change and store the whole record. Without storage every read starts from zero, so
// the rules never allow a prompt.
function update(storage: Storage | null, change: (state: ReviewPromptState) => ReviewPromptState): ReviewPromptState {
  const next = change(parseReviewState(readStored(storage, REVIEW_PROMPT_KEY)));
  writeStored(storage, REVIEW_PROMPT_KEY, JSON.stringify(next));
  return next;
}

// Counts one cleanup and answers whether the prompt may be shown now.
export function recordClean(bytes: unknown, now = Date.now(), storage = safeLocalStorage()): boolean {
  return isReviewEligible(update(storage, (s) => recordCleanIn(s, bytes, now)), now);
}

export function recordReviewAsked(now = Date.now(), storage = safeLocalStorage()): void {
  update(storage, (s) => ({ ...s, asks: s.asks + 1, lastAsked: now }));
}

export function markReviewDone(storage = safeLocalStorage()): void {
  update(storage, (s) => ({ ...s, done: true }));
}

export function announceCleaned(bytes: number): void {
  window.dispatchEvent(new CustomEvent(CLEANED_EVENT, { detail: { bytes } }));
}

export function requestWriteReview(): void {
  window.dispatchEvent(new Event(WRITE_REVIEW_EVENT));
}
