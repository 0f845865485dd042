import { describe, expect, it } from 'vitest';
import type { JunkItem } from '../junk/junkModel';
import {
  deletionPlan, markedSummary, progressShare, quickActions, safeJunkPaths, withoutPaths,
  type CategorySummary, type InsightsGroup, type StorageInsights,
} from './insightsModel';

const junk = (path: string, size: number, extra: Partial<JunkItem> = {}): JunkItem =>
  ({ path, name: path, size, description: '', safe_default: true, ...extra }) as JunkItem;
const file = (path: string, size = 100) => ({ path, name: path.split('/').pop()!, size, modified: null, reclaimable: size });
const group = (hash: string, paths: string[], verified = true): InsightsGroup => ({
  hash,
  size: 100,
  original: file(paths[0]),
  duplicates: paths.slice(1).map((p) => file(p)),
  wasted_space: 100 * (paths.length - 1),
  verified,
});
const summary = (total_size: number, count = 1, safety: 'safe' | 'review' = 'safe'): CategorySummary => ({ count, total_size, safety });
const MiB = 1048576;

function report(overrides: Partial<StorageInsights> = {}): StorageInsights {
  return {
    duplicates: summary(0, 0),
    duplicate_groups: [],
    stale: { over_3_months: summary(0, 0, 'review'), over_6_months: summary(0, 0, 'review'), over_1_year: summary(0, 0, 'review'), items: [] },
    caches: summary(0, 0),
    logs: summary(0, 0),
    junk_items: [],
    app_caches: summary(0, 0),
    large_files: summary(0, 0, 'review'),
    large_file_items: [],
    total_safe_reclaimable: 0,
    ...overrides,
  };
}

describe('clean safe junk', () => {
  it('sends each safe item’s targets, falling back to its path, and leaves review items out', () => {
    const items = [
      junk('/h/Library/Caches/app', 10, { targets: ['/h/Library/Caches/app/a', '/h/Library/Caches/app/b'] }),
      junk('/h/Library/Logs/x.log', 5),
      junk('/h/Downloads/keep.dmg', 7, { safe_default: false }),
      junk('/h/Library/Caches/other', 1, { targets: [] }),
    ];
    expect(safeJunkPaths(items)).toEqual(['/h/Library/Caches/app/a', '/h/Library/Caches/app/b', '/h/Library/Logs/x.log', '/h/Library/Caches/other']);
  });
});

describe('quick actions', () => {
  it('keeps the three largest findings above 100 MiB, App Caches only with navigation', () => {
    const r = report({
      duplicates: summary(300 * MiB),
      caches: summary(150 * MiB),
      logs: summary(60 * MiB),
      app_caches: summary(400 * MiB, 3),
      large_files: summary(100 * MiB, 2, 'review'),
    });
    expect(quickActions(r, true).map((a) => a.id)).toEqual(['appCaches', 'duplicates', 'cachesLogs']);
    expect(quickActions(r, false).map((a) => a.id)).toEqual(['duplicates', 'cachesLogs']);
    expect(quickActions(report(), true)).toEqual([]);
  });
});

describe('deleting marked duplicates', () => {
  const verified = group('v', ['/a/1', '/a/2', '/a/3']);
  const sampled = group('s', ['/b/1', '/b/2', '/b/3'], false);
  const untouched = group('u', ['/c/1', '/c/2'], false);

  it('checks only marked groups matched by samples, against their first unmarked file', () => {
    const marks = { '/a/2': true, '/b/1': true, '/b/3': true };
    expect(deletionPlan([verified, sampled, untouched], marks)).toEqual({
      direct: ['/a/2'],
      checks: [{ original: '/b/2', duplicates: ['/b/1', '/b/3'] }],
    });
  });

  it('tells when a group would lose every copy', () => {
    expect(markedSummary([verified], { '/a/1': true, '/a/2': true, '/a/3': true })).toMatchObject({ count: 3, keptMarked: 1, noneLeft: true });
    expect(markedSummary([verified], { '/a/1': true, '/a/2': true })).toMatchObject({ count: 2, size: 200, keptMarked: 1, noneLeft: false });
  });

  it('takes removed paths out of the report and rebuilds the groups', () => {
    const r = report({
      duplicates: summary(200, 1),
      duplicate_groups: [verified, untouched],
      sampled_duplicates: summary(100, 1, 'review'),
      large_file_items: [{ path: '/big', name: 'big', size: 9, extension: '', modified: null, age_days: 0 }],
      large_files: summary(9, 1, 'review'),
      stale: { ...report().stale, over_3_months: summary(4, 1, 'review'), items: [{ path: '/old', name: 'old', size: 4, modified: 1, age_days: 100, tier: '3mo' }] },
    });
    const next = withoutPaths(r, ['/a/1', '/c/2', '/big', '/old']);
    expect(next.duplicate_groups).toHaveLength(1);
    expect(next.duplicate_groups[0].original.path).toBe('/a/2');
    expect(next.duplicate_groups[0].wasted_space).toBe(100);
    expect(next.duplicates).toMatchObject({ count: 1, total_size: 100 });
    expect(next.sampled_duplicates).toMatchObject({ count: 0, total_size: 0 });
    expect(next.large_files).toMatchObject({ count: 0, total_size: 0 });
    expect(next.stale.items).toEqual([]);
    expect(next.stale.over_3_months.count).toBe(1);
  });
});

describe('figures after a removal', () => {
  const big = (path: string, size: number) => ({ path, name: path, size, extension: '', modified: null, age_days: 0 });
  // The summaries count everything found: groups matched by samples apart from the verified
  // ones, and files beyond the 200 listed. A removal takes off what left, nothing more.
  const r = report({
    duplicates: summary(1000, 1),
    duplicate_groups: [
      { ...group('s', ['/m/1', '/m/2'], false), size: 70000000, wasted_space: 70000000, duplicates: [file('/m/2', 70000000)] },
      { ...group('v', ['/d/1', '/d/2']), size: 1000, wasted_space: 1000, duplicates: [file('/d/2', 1000)] },
    ],
    sampled_duplicates: summary(70000000, 1, 'review'),
    large_file_items: [big('/l/1', 900), big('/l/2', 800)],
    large_files: summary(250 * 900, 250, 'review'),
  });

  it('leaves the duplicate figures alone when no copy left', () => {
    const next = withoutPaths(r, ['/l/2']);
    expect(next.duplicates).toMatchObject({ count: 1, total_size: 1000 });
    expect(next.sampled_duplicates).toMatchObject({ count: 1, total_size: 70000000 });
    expect(next.large_files).toMatchObject({ count: 249, total_size: 250 * 900 - 800 });
  });

  it('takes a group off the summary of its own kind', () => {
    const next = withoutPaths(r, ['/m/2']);
    expect(next.duplicates).toMatchObject({ count: 1, total_size: 1000 });
    expect(next.sampled_duplicates).toMatchObject({ count: 0, total_size: 0 });
    expect(quickActions(next, true)).toEqual([]);
  });
});

describe('analysis progress', () => {
  it('adds the share of the duplicates phase to the finished phases', () => {
    const at = (completed: number, sub_done: number, sub_total: number) =>
      progressShare({ phase: 'x', label: '', completed, total: 5, elapsed_ms: 0, sub_done, sub_total });
    expect(progressShare(null)).toBe(0);
    expect(at(0, 50, 100)).toBeCloseTo(0.1);
    expect(at(2, 0, 0)).toBeCloseTo(0.4);
    expect(at(0, 300, 100)).toBeCloseTo(0.2);
  });
});
