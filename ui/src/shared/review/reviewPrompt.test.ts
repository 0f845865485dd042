import { describe, expect, it } from 'vitest';
import {
  announceCleaned, CLEANED_EVENT, isReviewEligible, markReviewDone, parseReviewState, recordClean, recordReviewAsked,
  REVIEW_PROMPT_KEY, type ReviewPromptState,
} from './reviewPrompt';
import { memoryStorage } from '../testing/kit';

const DAY = 86_400_000;
const now = 1_000 * DAY;
const eligible: ReviewPromptState = { cleans: 2, freed: 1e9, firstClean: now - 3 * DAY, asks: 0, lastAsked: null, done: false };

describe('isReviewEligible', () => {
  it.each<[string, Partial<ReviewPromptState>, boolean]>([
    ['every limit just met', {}, true],
    ['one cleanup only', { cleans: 1 }, false],
    ['one byte short of 10^9 freed', { freed: 1e9 - 1 }, false],
    ['first cleanup under three days ago', { firstClean: now - 3 * DAY + 1 }, false],
    ['asked twice already', { asks: 2 }, false],
    ['asked 89 days ago', { asks: 1, lastAsked: now - 89 * DAY }, false],
    ['asked 90 days ago', { asks: 1, lastAsked: now - 90 * DAY }, true],
    ['already reviewed', { done: true }, false],
  ])('%s', (_name, change, expected) => {
    expect(isReviewEligible({ ...eligible, ...change }, now)).toBe(expected);
  });
});

describe('the stored record', () => {
  it('two cleanups of 600 MB on one day become eligible only with a cleanup three days later', () => {
    const storage = memoryStorage();
    const day0 = 500 * DAY;
    expect(recordClean(600_000_000, day0, storage)).toBe(false);
    expect(recordClean(600_000_000, day0 + 3_600_000, storage)).toBe(false);
    expect(recordClean(0, day0 + 3 * DAY, storage)).toBe(true);
  });

  it.each([['negative', -5], ['missing', undefined], ['not a number', Number.NaN]])('a %s byte count counts the cleanup and frees nothing', (_name, bytes) => {
    const storage = memoryStorage();
    recordClean(10, now, storage);
    recordClean(bytes, now + 1, storage);
    expect(parseReviewState(storage.getItem(REVIEW_PROMPT_KEY))).toMatchObject({ cleans: 2, freed: 10, firstClean: now });
  });

  it('never allows a third prompt however much is freed', () => {
    const storage = memoryStorage();
    recordClean(5e9, 0, storage);
    recordClean(5e9, 1, storage);
    recordReviewAsked(4 * DAY, storage);
    recordReviewAsked(100 * DAY, storage);
    expect(recordClean(1e12, 400 * DAY, storage)).toBe(false);
    markReviewDone(storage);
    expect(parseReviewState(storage.getItem(REVIEW_PROMPT_KEY))).toMatchObject({ asks: 2, lastAsked: 100 * DAY, done: true });
  });

  it.each([
    ['only cleans', '{"cleans":3}', { cleans: 3, freed: 0, firstClean: null, asks: 0, lastAsked: null, done: false }],
    ['not JSON', '{', { cleans: 0 }],
    ['an array', '[1]', { cleans: 0 }],
    ['wrong types', '{"cleans":"x","freed":4,"done":"yes"}', { cleans: 0, freed: 4, done: false }],
  ])('reads %s over the defaults', (_name, text, expected) => {
    expect(parseReviewState(text)).toMatchObject(expected);
  });

  it('without storage a cleanup never makes the prompt eligible', () => {
    expect(recordClean(5e9, now, null)).toBe(false);
  });
});

it('announceCleaned dispatches the bytes and leaves the record to the prompt', () => {
  const seen: unknown[] = [];
  const listener = (e: Event) => seen.push((e as CustomEvent).detail);
  window.addEventListener(CLEANED_EVENT, listener);
  announceCleaned(1234);
  window.removeEventListener(CLEANED_EVENT, listener);
  expect(seen).toEqual([{ bytes: 1234 }]);
});
