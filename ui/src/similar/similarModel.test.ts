import { describe, expect, it } from 'vitest';
import { addScanRoot, filterGroups, selectedTotals, setFiles, toggleScanRoot, triState, withoutPaths, type MediaFile, type SimilarGroup } from './similarModel';

const file = (name: string, size: number): MediaFile => ({ path: `/p/${name}`, name, size, modified: null });
const group = (original: MediaFile, ...similar: MediaFile[]): SimilarGroup => ({ original, similar, wasted_space: similar.reduce((s, f) => s + f.size, 0) });

describe('scan roots', () => {
  it.each([
    { name: 'whole Mac replaces folders', roots: ['/a', '/b'], toggle: '/', expected: ['/'] },
    { name: 'a folder replaces the whole Mac', roots: ['/'], toggle: '/a', expected: ['/a'] },
    { name: 'a chosen folder is removed', roots: ['/a', '/b'], toggle: '/a', expected: ['/b'] },
    { name: 'the last root can go', roots: ['/a'], toggle: '/a', expected: [] },
  ])('$name', ({ roots, toggle, expected }) => {
    expect(toggleScanRoot(roots, toggle)).toEqual(expected);
  });

  it('adding a folder already chosen changes nothing', () => {
    expect(addScanRoot(['/a'], '/a')).toEqual(['/a']);
  });
});

describe('groups', () => {
  const a = file('a.jpg', 300), b = file('b.jpg', 200), c = file('c.jpg', 100);

  it('removing the original promotes the next file and recomputes the waste', () => {
    expect(withoutPaths([group(a, b, c)], [a.path])).toEqual([group(b, c)]);
  });

  it('a group left with one file disappears', () => {
    expect(withoutPaths([group(a, b)], [b.path])).toEqual([]);
  });

  it('the filter matches any member by name or path, ignoring case', () => {
    const groups = [group(a, b), group(file('x.png', 5), file('y.png', 4))];
    expect(filterGroups(groups, '  B.JPG ')).toEqual([groups[0]]);
    expect(filterGroups(groups, '/p/')).toHaveLength(2);
  });

  it('selection totals count originals and notice a group with nothing left', () => {
    const groups = [group(a, b, c)];
    const some = selectedTotals(groups, { [b.path]: true });
    expect(some).toEqual({ paths: [b.path], bytes: 200, keepCount: 0, noneLeft: false });
    const all = selectedTotals(groups, setFiles({ [a.path]: true }, [b, c], true));
    expect(all.keepCount).toBe(1);
    expect(all.noneLeft).toBe(true);
  });

  it('a group of eight copies ticked at once reads as all selected', () => {
    const copies = Array.from({ length: 8 }, (_, i) => file(`copy-${i}.jpg`, 10));
    expect(triState(copies, setFiles({}, copies, true))).toBe('all');
    expect(triState(copies, { [copies[0].path]: true })).toBe('some');
  });
});
