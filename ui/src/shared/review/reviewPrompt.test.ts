import { describe, expect, it } from 'vitest';
import { emptyReviewState, isReviewEligible, parseReviewState, recordCleanIn, type ReviewPromptState } from './reviewPrompt';

const DAY = 86_400_000;
const now = 1_000 * DAY;
const eligible: ReviewPromptState = { cleans: 2, freed: 1e9, firstClean: now - 3 * DAY, asks: 0, lastAsked: null, done: false };

describe('isReviewEligible', () => {
  it.each<[string, Partial<ReviewPromptState>, boolean]>([
    ['every limit just met', {}, true],
    ['one cleanup only', { cleans: 1 }, false],
    ['too little freed', { freed: 1e9 - 1 }, false],
    ['first cleanup under three days ago', { firstClean: now - 3 * DAY + 1 }, false],
    ['asked twice already', { asks: 2 }, false],
    ['asked 89 days ago', { asks: 1, lastAsked: now - 89 * DAY }, false],
    ['asked 90 days ago', { asks: 1, lastAsked: now - 90 * DAY }, true],
    ['already reviewed', { done: true }, false],
  ])('%s', (_name, change, expected) => {
    expect(isReviewEligible({ ...eligible, ...change }, now)).toBe(expected);
  });
});

describe('review record', () => {
  it('keeps the first cleanup time and adds up the bytes', () => {
    const once = recordCleanIn(emptyReviewState(), 600, 10);
    const twice = recordCleanIn(once, 400, 20);
    expect(twice).toMatchObject({ cleans: 2, freed: 1000, firstClean: 10 });
  });

  it.each([['not JSON', '{'], ['an array', '[1]'], ['wrong types', '{"cleans":"x","done":"yes"}']])('starts fresh from %s', (_n, text) => {
    expect(parseReviewState(text)).toEqual(emptyReviewState());
  });
});
