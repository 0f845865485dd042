import { describe, expect, it } from 'vitest';
import { chooseSortField, compareSortValues, sortableList, sumPositive, type SortValue } from './sorting';

describe('compareSortValues', () => {
  it.each<[string, SortValue[], 'asc' | 'desc', SortValue[]]>([
    ['missing numbers last ascending', [3, null, 1, undefined], 'asc', [1, 3, null, undefined]],
    ['missing numbers last descending', [3, null, 1], 'desc', [3, 1, null]],
    ['numeric text order', ['file 10', 'file 2', 'file 1'], 'asc', ['file 1', 'file 2', 'file 10']],
    ['case ignored', ['b', 'A', 'a'], 'asc', ['A', 'a', 'b']],
  ])('%s', (_name, input, direction, expected) => {
    expect(sortableList(input, (v) => v, direction)).toEqual(expected);
  });

  it('keeps equal rows in their original order', () => {
    const rows = [{ k: 1, id: 'a' }, { k: 0, id: 'b' }, { k: 1, id: 'c' }];
    expect(sortableList(rows, (r) => r.k, 'desc').map((r) => r.id)).toEqual(['a', 'c', 'b']);
    expect(compareSortValues(null, null, 'asc')).toBe(0);
  });
});

describe('chooseSortField', () => {
  const defaults = { size: 'desc', name: 'asc' } as const;
  it('flips the active field and takes the default of another', () => {
    expect(chooseSortField({ field: 'size', direction: 'desc' }, 'size', defaults)).toEqual({ field: 'size', direction: 'asc' });
    expect(chooseSortField({ field: 'size', direction: 'asc' }, 'name', defaults)).toEqual({ field: 'name', direction: 'asc' });
  });
});

it('sumPositive ignores missing and negative values', () => {
  expect(sumPositive([5, -3, null, undefined, 2])).toBe(7);
});
