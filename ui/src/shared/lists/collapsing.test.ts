import { describe, expect, it } from 'vitest';
import { collapseItems } from './collapsibleList';
import { dockOwner } from './showAllDock';
import { fitRowLimit } from './fittingRowCount';

const range = (n: number) => Array.from({ length: n }, (_, i) => i);

describe('collapseItems', () => {
  it.each([
    ['a list at the limit is whole and not collapsible', 20, false, 20, 0, false],
    ['21 items collapse to 20 with 1 hidden', 21, false, 20, 1, true],
    ['expanded shows all', 21, true, 21, 0, true],
  ])('%s', (_name, length, expanded, shown, hidden, collapsible) => {
    const view = collapseItems(range(length), 20, expanded);
    expect([view.shown.length, view.hiddenCount, view.collapsible]).toEqual([shown, hidden, collapsible]);
  });
});

describe('dockOwner', () => {
  it.each([
    ['nobody registered', [], null],
    ['none visible: the first registered', [{ id: 1, visible: false }, { id: 2, visible: false }], 1],
    ['the second list scrolled into view', [{ id: 1, visible: false }, { id: 2, visible: true }], 2],
    ['two visible: the first in mount order', [{ id: 1, visible: true }, { id: 2, visible: true }], 1],
  ])('%s', (_name, entries, owner) => {
    expect(dockOwner(entries)).toBe(owner);
  });
});

describe('fitRowLimit', () => {
  const measure = { containerHeight: 600, rowTop: 100, rowHeight: 40, buttonHeight: null };
  it.each([
    ['the fallback button height of 34', measure, 3, 5, 12],
    ['a measured button', { ...measure, buttonHeight: 60 }, 3, 5, 11],
    ['extra reserved rows', measure, 5, 5, 10],
    ['never below the minimum', { ...measure, containerHeight: 150 }, 3, 5, 5],
    ['an unmeasured row keeps the old limit', { ...measure, rowHeight: 0 }, 3, 7, 7],
  ])('%s', (_name, m, reserveRows, previous, expected) => {
    expect(fitRowLimit(m, 5, reserveRows, previous)).toBe(expected);
  });
});
