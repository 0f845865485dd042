import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { compareSortValues, orderList, sortableList, sumPositive, type SortableList, type SortField, type SortValue } from './sorting';

const byValue: SortField<SortValue> = { key: 'v', label: 'Value', get: (v) => v };

describe('compareSortValues', () => {
  it.each<[string, SortValue[], 'asc' | 'desc', SortValue[]]>([
    ['missing values last ascending', [3, null, 1, undefined], 'asc', [1, 3, null, undefined]],
    ['missing values last descending', [3, null, 1, Number.NaN], 'desc', [3, 1, null, Number.NaN]],
    ['digit runs by number', ['file10', 'file2', 'file1'], 'asc', ['file1', 'file2', 'file10']],
    ['case and accents ignored, original order kept', ['b', 'É', 'A', 'e', 'a'], 'asc', ['A', 'a', 'b', 'É', 'e']],
    ['text beside a number compares as text', ['b', 10, 'a'], 'asc', [10, 'a', 'b']],
  ])('%s', (_name, input, dir, expected) => {
    expect(orderList(input, byValue, dir, '')).toEqual(expected);
  });

  it('answers 0 for two missing values', () => {
    expect(compareSortValues(null, undefined, 'desc')).toBe(0);
  });
});

describe('orderList', () => {
  const names = ['Alpha', 'beta', 'Gamma', 'caf\u0000E9'];
  it.each([
    ['only spaces filter nothing', '   ', names],
    ['a trimmed query, ignoring case', ' ET ', ['beta']],
    ['a name that is not text, by what it reads', 'caf\uFFFD', ['caf\u0000E9']],
    ['never by the digits of an escape', 'E9', []],
  ])('%s', (_name, query, expected) => {
    expect(orderList(names, undefined, 'asc', query, (n) => n)).toEqual(expected);
  });
});

describe('sortableList', () => {
  const fields: SortField<{ name: string; size: number }>[] = [
    { key: 'size', label: 'Size', get: (i) => i.size, defaultDir: 'desc' },
    { key: 'name', label: 'Name', get: (i) => i.name },
  ];
  const rows = [{ name: 'b', size: 1 }, { name: 'a', size: 3 }, { name: 'c', size: 2 }];
  let list!: SortableList<{ name: string; size: number }>;
  function Probe() {
    list = sortableList(rows, fields, (r) => r.name);
    return null;
  }

  it('starts on the first field, flips it when chosen again, and takes the other field’s default', () => {
    const host = document.createElement('div');
    act(() => render(<Probe />, host));
    expect([list.activeKey, list.dir, list.items.map((r) => r.size)]).toEqual(['size', 'desc', [3, 2, 1]]);
    act(() => list.selectField('size'));
    expect([list.dir, list.items.map((r) => r.size)]).toEqual(['asc', [1, 2, 3]]);
    act(() => list.selectField('name'));
    expect([list.activeKey, list.dir, list.items.map((r) => r.name)]).toEqual(['name', 'asc', ['a', 'b', 'c']]);
    act(() => list.setQuery('  '));
    expect(list.filteredOut).toBe(0);
    act(() => list.setQuery('c'));
    expect([list.items.map((r) => r.name), list.filteredOut]).toEqual([['c'], 2]);
    act(() => render(null, host));
  });
});

it('sumPositive adds only finite values above 0', () => {
  expect(sumPositive([5, -3, null, undefined, Number.NaN, Infinity, '7', 2], (v) => v)).toBe(7);
});
