import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../shared/testing/kit';
import { BADGE_EARNED_EVENT, BADGES_KEY, countResult, createBadgeTracker, fnv1a, parseCounters, type DiskNode } from './badgeTracker';

function setup(start = new Date(2026, 5, 10, 12, 0, 0), newlyEarned = true) {
  const storage = memoryStorage();
  const awarded: number[] = [];
  const scans: Array<[number, number, number]> = [];
  const events: Array<[string, unknown]> = [];
  let now = start;
  const tracker = createBadgeTracker({
    record: async (badge) => {
      awarded.push(badge);
      return newlyEarned;
    },
    recordScan: async (files, bytes, secs) => void scans.push([files, bytes, secs]),
    sync: async () => null,
    storage: () => storage,
    now: () => now,
    emit: (type, detail) => events.push([type, detail]),
  });
  return { tracker, storage, awarded, scans, events, setNow: (d: Date) => (now = d), counters: () => parseCounters(storage.getItem(BADGES_KEY)) };
}

describe('finished scans', () => {
  const files = [{ path: '/a', size: 100 }, { path: '/b', size: 50 }];
  it.each<[string, number[], [number, number, number] | null]>([
    ['large_files', [11], [2, 150, 3]],
    ['duplicates', [13], [2, 150, 3]],
    ['dev_junk', [16, 17, 18], [2, 150, 3]],
    ['browser', [19], null],
    ['uninstaller', [23], null],
    ['junk', [], [2, 150, 3]],
    ['smart_care', [], [2, 150, 3]],
    ['disk', [], null],
  ])('a %s scan earns %j and records %j', async (kind, badges, recorded) => {
    const { tracker, awarded, scans } = setup();
    await tracker.onScanCompleted(kind, files, 2.6);
    expect(awarded).toEqual(badges);
    expect(scans).toEqual(recorded ? [recorded] : []);
  });

  it('counts Large Files days once per day and earns Whale Hunter on the fifth', async () => {
    const { tracker, awarded, setNow, counters } = setup();
    await tracker.onScanCompleted('large_files', [], 1);
    await tracker.onScanCompleted('large_files', [], 1);
    expect(counters().largeDays).toEqual(['2026-06-10']);
    for (const day of [11, 12, 13, 14]) {
      setNow(new Date(2026, 5, day, 9));
      await tracker.onScanCompleted('large_files', [], 1);
    }
    expect(counters().largeDays).toHaveLength(5);
    expect(awarded.filter((b) => b === 12)).toEqual([12]);
  });
});

describe('counting a scan result', () => {
  it.each<[string, unknown, { items: number; bytes: number }]>([
    ['a list of items', [{ size: 10 }, { total_size: 5, size: 99 }], { items: 2, bytes: 15 }],
    ['groups of files', [{ files: [{ size: 4 }, { size: 6 }] }, { files: [{ bytes: 1 }] }], { items: 3, bytes: 11 }],
    ['a record with lists and its own total', { total_reclaimed: 700, steps: [{ name: 'x' }] }, { items: 1, bytes: 700 }],
    ['a record whose lists hold the bytes', { total_size: 700, items: [{ size: 3 }] }, { items: 1, bytes: 3 }],
    ['negative and missing sizes', [{ size: -50 }, { name: 'x' }], { items: 2, bytes: 1 }],
    ['nothing', null, { items: 1, bytes: 1 }],
    ['items deeper than four levels', [[[[[{ size: 8 }]]]]], { items: 1, bytes: 1 }],
  ])('%s', (_name, result, expected) => {
    expect(countResult(result)).toEqual(expected);
  });
});

describe('disk-map scans', () => {
  const nowSecs = Math.floor(new Date(2026, 5, 10, 3).getTime() / 1000);
  const tree: DiskNode = {
    name: '.root-is-not-hidden',
    size: 11 * 1024 ** 3,
    is_dir: true,
    children: [{ name: 'big.mov', size: 10 * 1024 ** 3, is_dir: false, modified: nowSecs }],
  };

  it.each<[string, string, number, DiskNode, number[]]>([
    ['a whole-disk scan at 3 AM with a 10 GiB file', '/', 3, tree, [1, 12, 27]],
    ['a home scan at 5 AM', '~', 5, { name: 'h', size: 1, is_dir: true, children: [] }, [1, 28]],
    ['a home scan at 4 AM', '~', 4, { name: 'h', size: 1, is_dir: true, children: [] }, [1]],
    ['a chosen folder with an old and a hidden file', '/Users/me/p', 14, {
      name: 'p', size: 2, is_dir: true,
      children: [
        { name: '.env', size: 1, is_dir: false, modified: nowSecs },
        { name: 'old.txt', size: 1, is_dir: false, modified: nowSecs - 366 * 86_400 },
        { name: 'folder', size: 0, is_dir: true, modified: 0, children: [] },
      ],
    }, [1, 24, 25, 49]],
  ])('%s earns %j', async (_name, path, hour, scanned, badges) => {
    const { tracker, awarded, scans } = setup(new Date(2026, 5, 10, hour, 30));
    await tracker.onDiskScan(scanned, path, 0.2);
    expect(awarded.sort((a, b) => a - b)).toEqual(badges);
    expect(scans).toHaveLength(1);
    expect(scans[0][2]).toBe(1);
  });

  it('records the nodes walked and the tree size', async () => {
    const { tracker, scans } = setup();
    await tracker.onDiskScan(tree, '/', 7.4);
    expect(scans).toEqual([[2, 11 * 1024 ** 3, 7]]);
  });
});

describe('previews, sorts and the menu-bar panel', () => {
  it('hashes paths with 32-bit FNV-1a in base 36', () => {
    expect(fnv1a('')).toBe((2166136261).toString(36));
    expect(fnv1a('a')).toBe((0xe40c292c).toString(36));
  });

  it('keeps one hash per path, the last 20, and earns The Inspector at 20', async () => {
    const { tracker, awarded, counters } = setup();
    await tracker.onPreview('/same');
    await tracker.onPreview('/same');
    expect(counters().previews).toEqual([fnv1a('/same')]);
    for (let i = 1; i <= 19; i += 1) await tracker.onPreview(`/f${i}`);
    expect(awarded.filter((b) => b === 34)).toHaveLength(1);
    await tracker.onPreview('/f20');
    expect(counters().previews).toHaveLength(20);
    expect(counters().previews).not.toContain(fnv1a('/same'));
    expect(awarded.filter((b) => b === 10)).toHaveLength(22);
  });

  it('earns Sorter Supreme once size, name and modified were all used', async () => {
    const { tracker, awarded } = setup();
    for (const field of ['size', 'name', 'size']) await tracker.onSortField(field);
    expect(awarded).toEqual([]);
    await tracker.onSortField('modified');
    expect(awarded).toEqual([9]);
  });

  it.each([
    ['five openings on one day', [10, 10, 10, 10, 10], true],
    ['four before midnight and one after', [10, 10, 10, 10, 11], false],
  ])('%s', async (_name, days, earns) => {
    const { tracker, awarded, setNow } = setup();
    for (const [i, day] of days.entries()) {
      setNow(new Date(2026, 5, day, day === 10 ? 18 + i : 0, 5));
      await tracker.onPanelOpened();
    }
    expect(awarded.includes(33)).toBe(earns);
  });
});

it('announces only a newly earned badge, and a refusing store stays quiet', async () => {
  const fresh = setup();
  await fresh.tracker.awardBadge(7);
  expect(fresh.events).toEqual([[BADGE_EARNED_EVENT, 7]]);
  const known = setup(undefined, false);
  await known.tracker.awardBadge(7);
  expect(known.events).toEqual([]);
  const failing = createBadgeTracker({
    record: async () => Promise.reject('disk full'),
    recordScan: async () => null,
    sync: async () => null,
    storage: () => null,
    now: () => new Date(),
    emit: () => expect.unreachable(),
  });
  await expect(failing.awardBadge(7)).resolves.toBeUndefined();
});
