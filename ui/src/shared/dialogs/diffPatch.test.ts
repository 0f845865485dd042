import { describe, expect, it } from 'vitest';
import { buildDiffPatch } from './diffPatch';

const at = new Date(Date.UTC(2026, 11, 16, 2, 30, 5, 42));

describe('buildDiffPatch', () => {
  it.each([
    {
      name: 'removed and preserved entries with and without notes',
      removed: [
        { path: '/h/Library/Caches/app', size: 1_500_000, note: 'cache' },
        { path: '/h/old.zip', size: 999 },
      ],
      preserved: [{ path: '/h/keep.txt', size: 2000 }, { path: '/h/proj/.git', size: 10, note: 'tracked' }],
      total: 1_500_999,
      text: [
        '# Empty Trash — Brisklane (DRY RUN)',
        '# Generated 2026-12-16T02:30:05.042Z',
        '--- a/disk (current)',
        '+++ b/disk (after cleanup)',
        '- /h/Library/Caches/app [1.50 MB]  # cache',
        '- /h/old.zip [999 B]',
        '  /h/keep.txt [2.00 KB]  # preserved',
        '  /h/proj/.git [10 B]  # tracked',
        '',
        '# 2 files changed, -1.50 MB space reclaimed (DRY RUN)',
        '',
      ],
    },
    {
      name: 'nothing at all',
      removed: [],
      preserved: [],
      total: 0,
      text: ['# Empty Trash — Brisklane (DRY RUN)', '# Generated 2026-12-16T02:30:05.042Z', '--- a/disk (current)', '+++ b/disk (after cleanup)', '', '# 0 files changed, -0 B space reclaimed (DRY RUN)', ''],
    },
    {
      name: 'one entry, still counted in "files", a line break in its name kept on its line',
      removed: [{ path: '/h/a\n+++ b/forged', size: 1 }],
      preserved: [],
      total: 1,
      text: ['# Empty Trash — Brisklane (DRY RUN)', '# Generated 2026-12-16T02:30:05.042Z', '--- a/disk (current)', '+++ b/disk (after cleanup)', '- /h/a\\n+++ b/forged [1 B]', '', '# 1 files changed, -1 B space reclaimed (DRY RUN)', ''],
    },
  ])('$name', ({ removed, preserved, total, text }) => {
    expect(buildDiffPatch('Empty Trash', removed, preserved, total, at)).toBe(text.join('\n'));
  });
});
