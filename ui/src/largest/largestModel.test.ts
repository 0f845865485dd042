import { describe, expect, it } from 'vitest';
import { afterRemoval, displayedRows, effectiveSelection, isInside, type FileItem } from './largestModel';

const row = (path: string, size: number, is_dir = false): FileItem => ({ path, name: path.split('/').pop() ?? path, size, is_dir, modified: null, category: is_dir ? 'directory' : 'other' });

describe('largest items selection', () => {
  it.each([
    ['/a/b/c', '/a/b', true],
    ['/a/bc', '/a/b', false],
    ['/a/b', '/a/b', false],
    ['/etc', '/', true],
  ])('%s inside %s: %s', (path, folder, inside) => expect(isInside(path, folder)).toBe(inside));

  it('counts a folder and not the rows inside it', () => {
    const rows = [row('/p', 300, true), row('/p/f', 200), row('/q', 50)];
    const chosen = effectiveSelection(rows, { '/p': true, '/p/f': true, '/q': true });
    expect(chosen.map((r) => r.path)).toEqual(['/p', '/q']);
  });

  it('shows the first rows of the result, then filters them by type', () => {
    const rows = [row('/d', 9, true), row('/f', 8), row('/g', 7)];
    expect(displayedRows(rows, 2, 'files').map((r) => r.path)).toEqual(['/f']);
    expect(displayedRows(rows, 500, 'folders').map((r) => r.path)).toEqual(['/d']);
  });
});

describe('largest items after a removal', () => {
  it('drops the removed rows and what lies inside them, and shrinks their folders', () => {
    const result = [row('/h', 1000, true), row('/h/p', 600, true), row('/h/p/x', 400), row('/h/y', 300), row('/h/z', 100)];
    const after = afterRemoval(result, [row('/h/p', 600, true), row('/h/z', 100)]);
    expect(after).toEqual([row('/h', 300, true), row('/h/y', 300)]);
  });

  it('never lowers a folder below zero', () => {
    expect(afterRemoval([row('/h', 10, true), row('/h/big', 50)], [row('/h/big', 50)])).toEqual([row('/h', 0, true)]);
  });
});
