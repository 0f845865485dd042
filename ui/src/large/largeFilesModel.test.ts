import { describe, expect, it } from 'vitest';
import { MIB, selectAll, selectAllState, selectedOf, shownFiles, withoutPaths, type LargeFile } from './largeFilesModel';

const file = (name: string, size: number, age_days = 0): LargeFile => ({ path: `/h/${name}`, name, size, extension: '', modified: null, age_days });

describe('large files filters', () => {
  it('lets a file of exactly the chip size through and not one byte less', () => {
    const result = [file('exact', 52_428_800), file('under', 52_428_799)];
    expect(shownFiles(result, 50, 0).map((f) => f.name)).toEqual(['exact']);
  });

  it('narrows by size and age together, in result order', () => {
    const result = [file('big-new', 2048 * MIB, 10), file('big-old', 2048 * MIB, 400), file('small-old', 60 * MIB, 400)];
    expect(shownFiles(result, 1024, 365).map((f) => f.name)).toEqual(['big-old']);
    expect(shownFiles(result, 50, 90).map((f) => f.name)).toEqual(['big-old', 'small-old']);
  });
});

describe('removal from the full result', () => {
  // The chips hide small files; removing a shown file must not drop the hidden ones.
  it('keeps files the chips hide', () => {
    const result = [file('big', 2048 * MIB), file('small', 60 * MIB), file('gone', 1500 * MIB)];
    const shown = shownFiles(result, 1024, 0);
    expect(shown.map((f) => f.name)).toEqual(['big', 'gone']);
    const after = withoutPaths(result, ['/h/gone']);
    expect(after.map((f) => f.name)).toEqual(['big', 'small']);
    expect(shownFiles(after, 50, 0).map((f) => f.name)).toEqual(['big', 'small']);
  });
});

describe('select all', () => {
  it('reads none, some or all of the shown files and sets exactly the shown ones', () => {
    const shown = [file('a', 1), file('b', 1)];
    expect(selectAllState(shown, {})).toBe('none');
    expect(selectAllState(shown, { '/h/a': true, '/h/hidden': true })).toBe('some');
    expect(selectAllState(shown, { '/h/a': true, '/h/b': true })).toBe('all');
    expect(selectAllState([], {})).toBe('none');
    expect(selectAll(shown, true)).toEqual({ '/h/a': true, '/h/b': true });
  });
});

describe('a name that is not UTF-8', () => {
  // Its row carries the readable form of the name, not the file's own: it is never selected, so
  // its path never goes out for removal.
  it('is listed but neither selected by select all nor sent', () => {
    const unnamed: LargeFile = { ...file('bad\uFFFD.bin', 1), removable: false };
    const shown = [file('a', 1), unnamed];
    expect(selectAll(shown, true)).toEqual({ '/h/a': true });
    expect(selectAllState(shown, { '/h/a': true })).toBe('all');
    expect(selectedOf(shown, { '/h/a': true, [unnamed.path]: true }).map((f) => f.name)).toEqual(['a']);
  });
});
