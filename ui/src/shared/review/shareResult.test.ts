import { describe, expect, it } from 'vitest';
import { barWidth } from './resultCard';
import { noteReading, parseShareResultState, shareQualifies } from './shareResult';

describe('when the share card qualifies', () => {
  it.each<[string, { dismissals: number; off: boolean }, number, boolean]>([
    ['4.9 GB freed', { dismissals: 0, off: false }, 4_900_000_000, false],
    ['5.0 GB freed', { dismissals: 0, off: false }, 5_000_000_000, true],
    ['after one dismissal', { dismissals: 1, off: false }, 6e9, true],
    ['after two dismissals', { dismissals: 2, off: false }, 6e12, false],
    ['turned off', { dismissals: 0, off: true }, 6e12, false],
  ])('%s', (_name, state, freed, expected) => {
    expect(shareQualifies(state, freed)).toBe(expected);
  });

  it.each([
    [null, { dismissals: 0, off: false }],
    ['{', { dismissals: 0, off: false }],
    ['{"dismissals":-1,"off":"yes"}', { dismissals: 0, off: false }],
    ['{"dismissals":1}', { dismissals: 1, off: false }],
  ])('reads %s as %j', (text, expected) => {
    expect(parseShareResultState(text)).toEqual(expected);
  });
});

it('measures from the lowest free space seen', () => {
  let watch = { baseline: null, latest: null } as Parameters<typeof noteReading>[0];
  for (const available of [50e9, 40e9, 47e9]) watch = noteReading(watch, { available, total: 500e9 });
  watch = noteReading(watch, null);
  expect(watch).toEqual({ baseline: 40e9, latest: { available: 47e9, total: 500e9 } });
});

it.each([
  [0, 100, 36],
  [50, 100, 420],
  [200, 100, 840],
  [10, 0, 36],
])('a bar for %d of %d is %d px wide', (value, total, width) => {
  expect(barWidth(value, total)).toBe(width);
});
