import { expect, it } from 'vitest';
import { storedLowDiskThreshold } from './lowDiskThreshold';

it.each([
  ['nothing stored', null, 10], ['zero', '0', 10], ['above the range', '96', 10], ['not a number', 'abc', 10],
  ['empty', ' ', 10], ['lowest', '1', 1], ['highest', '95', 95], ['a fraction inside', '12.5', 12.5],
])('%s gives the threshold to push', (_name, text, expected) => {
  expect(storedLowDiskThreshold(text)).toBe(expected);
});
