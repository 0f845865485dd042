import { describe, expect, it } from 'vitest';
import {
  junkSortFields, pathsToClean, recommendedItems, selectedPaths, setItems, triState, visibleItems, withoutCleaned, type JunkCategory, type JunkItem,
} from './junkModel';

const item = (path: string, size: number, extra: Partial<JunkItem> = {}): JunkItem => ({
  path, name: path.split('/').pop()!, size, description: '', safe_default: true, ...extra,
});

const caches: JunkCategory = {
  id: 'user-caches', label: 'User Caches', description: '', total_size: 30, safe_default: true,
  items: [item('/h/c/a', 10), item('/h/c/b', 20, { targets: ['/h/c/b1', '/h/c/b2'] })],
};
const logs: JunkCategory = {
  id: 'user-logs', label: 'Logs', description: '', total_size: 5, safe_default: true,
  items: [item('/h/l/x.log', 5, { running: true }), item('/h/l/empty.log', 0)],
};
const downloads: JunkCategory = {
  id: 'download-junk', label: 'Downloads', description: '', total_size: 9, safe_default: false, items: [item('/h/d/i.dmg', 9)],
};
const result = [caches, logs, downloads];

describe('selected paths', () => {
  it('sends an item\'s targets in place of its path, in category order', () => {
    const selection = setItems({}, [downloads.items[0], caches.items[1], caches.items[0]], true);
    expect(selectedPaths(result, selection)).toEqual(['/h/c/a', '/h/c/b1', '/h/c/b2', '/h/d/i.dmg']);
  });

  it('reports the tri-state of a category', () => {
    expect(triState(caches.items, {})).toBe('none');
    expect(triState(caches.items, { '/h/c/a': true })).toBe('some');
    expect(triState(caches.items, setItems({}, caches.items, true))).toBe('all');
  });
});

describe('paths to clean after the preview', () => {
  it.each([
    ['keeps preview order and drops repeats', ['/b', '/a', '/b'], ['/a', '/b'], ['/b', '/a']],
    ['drops a path the dry run answered in another form', ['/a/', '/b'], ['/a', '/b'], ['/b']],
    ['nothing left', ['/x'], ['/a'], []],
  ])('%s', (_name, preview, selected, expected) => {
    expect(pathsToClean(preview, selected)).toEqual(expected);
  });
});

describe('withoutCleaned', () => {
  it('removes cleaned items, recomputes totals and drops emptied categories', () => {
    const after = withoutCleaned(result, ['/h/c/b2', '/h/d/i.dmg']);
    expect(after.map((c) => c.id)).toEqual(['user-caches', 'user-logs']);
    expect(after[0].items.map((i) => i.path)).toEqual(['/h/c/a']);
    expect(after[0].total_size).toBe(10);
  });
});

it('recommends only safe, idle, non-empty items of the cache and log categories', () => {
  expect(recommendedItems(result).map((i) => i.path)).toEqual(['/h/c/a', '/h/c/b']);
});

it('filters on name and description, then sorts', () => {
  const [size, name] = junkSortFields('Size', 'Name');
  const items = [item('/x/Beta', 1, { description: 'old logs' }), item('/x/alpha', 3), item('/x/gamma', 2)];
  expect(visibleItems(items, '  LOGS ', size, 'desc').map((i) => i.name)).toEqual(['Beta']);
  expect(visibleItems(items, '', name, 'asc').map((i) => i.name)).toEqual(['alpha', 'Beta', 'gamma']);
  expect(visibleItems(items, '', size, 'desc').map((i) => i.size)).toEqual([3, 2, 1]);
});
