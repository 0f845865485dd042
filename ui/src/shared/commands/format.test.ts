import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/i18n';
import { displayName, formatBytes, formatBytesBinary, formatDuration, formatNumber, formatPercent } from './format';

afterEach(() => setLanguage('en'));

describe('sizes and durations', () => {
  it.each([
    { name: 'below a kilobyte', bytes: 999, text: '999 B' },
    { name: 'one kilobyte', bytes: 1000, text: '1.00 KB' },
    { name: 'hundreds keep no decimals', bytes: 123_456_789, text: '123 MB' },
    { name: 'tens keep one', bytes: 12_345_678, text: '12.3 MB' },
    { name: 'largest unit keeps growing', bytes: 5e18, text: '5,000 PB' },
  ])('formatBytes: $name', ({ bytes, text }) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    { bytes: 1023.5, text: '1023.5 B' },
    { bytes: 1024, text: '1.00 KiB' },
    { bytes: 1536 * 1024, text: '1.50 MiB' },
  ])('formatBytesBinary($bytes)', ({ bytes, text }) => {
    expect(formatBytesBinary(bytes)).toBe(text);
  });

  it.each([
    { ms: 59_499, text: '59s' },
    { ms: 61_000, text: '1m 1s' },
    { ms: -5, text: '0s' },
  ])('formatDuration($ms)', ({ ms, text }) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it('isolates sizes and percentages in Arabic and keeps Latin digits', async () => {
    await setLanguage('ar');
    expect(formatBytes(1000)).toMatch(/^\u2066[0-9.,٫]+ KB\u2069$/);
    expect(formatBytes(1000)).toContain('1');
    expect(formatPercent(42.5)).toMatch(/^\u2066.*42.*5.*\u2069$/);
    expect(formatNumber(1234567)).not.toMatch(/[\u0660-\u0669]/);
  });
});

describe('displayName', () => {
  it.each([
    { name: 'root', item: '', path: '/', text: 'Root' },
    { name: 'bundle ending dropped', item: 'Safari.APP', path: '/Applications/Safari.APP', text: 'Safari' },
    { name: 'inside a bundle', item: 'Contents', path: '/Applications/Safari.app/Contents', text: 'Safari' },
    { name: 'folder with a space inside a plugin', item: 'Support Files', path: '/L/X.plugin/Support Files', text: 'X' },
    { name: 'under an ordinary folder', item: 'Contents', path: '/Users/me/Contents', text: 'Contents' },
    { name: 'ordinary name', item: 'notes.txt', path: '/Users/me/notes.txt', text: 'notes.txt' },
  ])('$name', ({ item, path, text }) => {
    expect(displayName(item, path)).toBe(text);
  });
});
