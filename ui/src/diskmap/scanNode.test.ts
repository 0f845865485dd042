import { describe, expect, it } from 'vitest';
import { breadcrumbs, upTarget } from './breadcrumb';
import { needsDeeperScan } from './deeperScan';
import { removeFromTree } from './scanNode';
import { dir, file } from './testTrees';

const MB = 1_000_000;

describe('removeFromTree', () => {
  const tree = dir('/', [dir('/Users', [dir('/Users/u', [file('/Users/u/big', 40 * MB), file('/Users/u/small', 2 * MB)])]), file('/swap', 10 * MB)]);

  it('drops the item and lowers every ancestor, including the root "/"', () => {
    const after = removeFromTree(tree, '/Users/u/big')!;
    expect(after.size).toBe(12 * MB);
    expect(after.allocation_size).toBe(12 * MB);
    expect(after.children![0].size).toBe(2 * MB);
    expect(after.children![0].children![0].children!.map((c) => c.path)).toEqual(['/Users/u/small']);
    expect(tree.size).toBe(52 * MB);
  });

  it('leaves branches that do not hold the item as the same objects, and a tree without it unchanged', () => {
    const after = removeFromTree(tree, '/Users/u/big')!;
    expect(after.children![1]).toBe(tree.children![1]);
    expect(removeFromTree(tree, '/Users/other')).toBe(tree);
    expect(removeFromTree(tree, '/Users/u2')).toBe(tree);
    expect(removeFromTree(tree, '/')).toBeNull();
  });
});

describe('breadcrumbs', () => {
  it('names the root "Root", shows a bundle and its Contents once, and goes back to the second-last crumb', () => {
    const app = dir('/Applications/Mail.app', [dir('/Applications/Mail.app/Contents', [file('/Applications/Mail.app/Contents/x', 1)])]);
    const stack = [dir('/', [app]), dir('/Applications', [app]), app, app.children![0]];
    const crumbs = breadcrumbs(stack, stack[0]);
    expect(crumbs.map((c) => [c.label, c.index])).toEqual([['Root', 0], ['Applications', 1], ['Mail', 3]]);
    expect(upTarget(crumbs)?.index).toBe(1);
    expect(breadcrumbs([], stack[0]).map((c) => c.label)).toEqual(['Root']);
  });
});

describe('needsDeeperScan', () => {
  // big → d1 → d2, where d2 has (or lacks) its children; a small folder beside big lacks them too.
  const shape = (loaded: boolean) =>
    dir('/r', [
      dir('/r/big', [dir('/r/big/d1', [dir('/r/big/d1/d2', loaded ? [file('/r/big/d1/d2/f', 50 * MB)] : [], { size: 50 * MB, allocation_size: 50 * MB })])]),
      dir('/r/small', [], { size: 100_000, allocation_size: 100_000 }),
    ]);

  it.each([
    ['a big folder at the last level without children', shape(false), 3, true],
    ['every big folder loaded', shape(true), 3, false],
    ['the unloaded folder lies below the depth asked', shape(false), 2, false],
    ['no depth left', shape(false), 0, false],
  ])('%s', (_name, tree, depth, expected) => {
    expect(needsDeeperScan(tree, depth)).toBe(expected);
  });

  it('ignores folders below 1 MiB and below 1 % of the shown folder', () => {
    expect(needsDeeperScan(dir('/r', [dir('/r/small', [], { size: 1_000_000, allocation_size: 1_000_000 }), file('/r/f', 50 * MB)]), 1)).toBe(false);
  });
});
