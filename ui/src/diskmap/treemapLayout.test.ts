import { describe, expect, it } from 'vitest';
import { arrowTarget, buildTreemapTiles, cutLabel, displayWeights, hitTile, OTHER_ITEMS, squarify, type Tile } from './treemapLayout';
import { dir, file } from './testTrees';
import type { ScanNode } from './scanNode';

const MB = 1_000_000;
const canvas = { x: 0, y: 0, w: 800, h: 500 };
const names = (tiles: Tile[]) => tiles.map((t) => `${t.depth}:${t.node.name}${t.container ? '+' : ''}`);

// A deterministic spread of sizes, as varied as a real folder's.
function folderOf(count: number, seed: number): ScanNode {
  let state = seed;
  const next = () => ((state = (state * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const children = Array.from({ length: count }, (_, i) => file(`/f/c${i}`, Math.floor(20 * MB + next() * 500 * MB)));
  return dir('/f', children.sort((a, b) => b.size - a.size));
}

describe('squarify', () => {
  it('gives every item an area proportional to its weight, within one pixel, and fills the rectangle', () => {
    for (const [count, seed] of [[3, 1], [12, 7], [40, 99]]) {
      const items = folderOf(count, seed).children!.map((node) => ({ node, weight: node.size }));
      const total = items.reduce((s, i) => s + i.weight, 0);
      const placed = squarify(items, canvas);
      expect(placed.map((p) => p.item)).toEqual(items);
      for (const p of placed) {
        expect(Math.abs(p.w * p.h - (p.item.weight / total) * canvas.w * canvas.h)).toBeLessThanOrEqual(1);
        expect(p.x + p.w).toBeLessThanOrEqual(canvas.w + 1e-6);
        expect(p.y + p.h).toBeLessThanOrEqual(canvas.h + 1e-6);
      }
    }
  });

  it('answers nothing without positive weights or without room', () => {
    expect(squarify([{ weight: 0 }], canvas)).toEqual([]);
    expect(squarify([{ weight: 5 }], { x: 0, y: 0, w: 0, h: 10 })).toEqual([]);
  });
});

describe('display weights', () => {
  it('keeps only the big items when there are any, and gives empty items a stand-in weight otherwise', () => {
    const weights = (nodes: ScanNode[]) => displayWeights(nodes).map((w) => [w.node.name, w.weight]);
    expect(weights([file('/a', 2 * MB), file('/b', 10), file('/c', 0)])).toEqual([['a', 2 * MB]]);
    // 3 % of 1,000 bytes is 30: only the item of 970 bytes is big.
    expect(weights([file('/a', 970), file('/b', 29), file('/c', 1)])).toEqual([['a', 970]]);
    // 34 items of 10 bytes are each below 3 % of 340: none is big, and the empty one weighs 10 ÷ 4.
    const many = [...Array.from({ length: 34 }, (_, i) => file(`/m${i}`, 10)), file('/empty', 0)];
    expect(weights(many)).toHaveLength(35);
    expect(weights(many)[34]).toEqual(['empty', 2]);
    expect(weights([file('/a', 0), file('/b', 0)])).toEqual([['a', 4096], ['b', 4096]]);
  });
});

describe('buildTreemapTiles', () => {
  it('pools the items below 10 MB of a folder with 12 items or fewer into "Other items"', () => {
    const folder = dir('/f', [file('/f/a', 50 * MB), file('/f/b', 30 * MB), file('/f/c', 8 * MB), file('/f/d', 1 * MB), file('/f/e', 0)]);
    const tiles = buildTreemapTiles(folder, canvas);
    expect(names(tiles)).toEqual(['0:a', '0:b', `0:${OTHER_ITEMS}`]);
    const other = tiles[2];
    expect(other).toMatchObject({ grouped: true, parent: folder });
    expect(other.node).toMatchObject({ path: '/f', is_dir: false, children: null, size: 9 * MB, allocation_size: 9 * MB });
  });

  it('with more than 12 items pools by the share of the rectangle, below 2,500 px²', () => {
    const big = Array.from({ length: 12 }, (_, i) => file(`/f/big${i}`, 100 * MB));
    // 1/1201 of 400,000 px² is 333 px²: far below the limit, however many bytes that is.
    const folder = dir('/f', [...big, file('/f/small', 100 * MB / 100)]);
    const tiles = buildTreemapTiles(folder, { x: 0, y: 0, w: 800, h: 500 });
    expect(tiles).toHaveLength(13);
    expect(tiles[12].node).toMatchObject({ name: OTHER_ITEMS, size: MB });
  });

  it('adds the bytes the listed children do not account for as "Other items", even with nothing pooled', () => {
    const folder = dir('/f', [file('/f/a', 60 * MB), file('/f/b', 40 * MB)], { size: 150 * MB, allocation_size: 150 * MB });
    expect(buildTreemapTiles(folder, canvas).map((t) => [t.node.name, t.node.size])).toEqual([['a', 60 * MB], ['b', 40 * MB], [OTHER_ITEMS, 50 * MB]]);
  });

  it('still shows a folder whose children are all empty', () => {
    const children = Array.from({ length: 14 }, (_, i) => file(`/f/e${i}`, 0));
    const tiles = buildTreemapTiles(dir('/f', children), canvas);
    expect(tiles).toHaveLength(14);
    for (const t of tiles) expect(t.rect.w * t.rect.h).toBeCloseTo((canvas.w * canvas.h) / 14, 6);
  });

  it('opens large folders into one inner level that never opens further', () => {
    const inner = dir('/f/a/deep', [file('/f/a/deep/x', 30 * MB), file('/f/a/deep/y', 30 * MB)]);
    const folder = dir('/f', [dir('/f/a', [inner, file('/f/a/z', 40 * MB)]), file('/f/b', 20 * MB)]);
    const tiles = buildTreemapTiles(folder, canvas);
    expect(names(tiles)).toEqual(['0:a+', '1:deep', '1:z', '0:b']);
    expect(tiles[1].parent?.path).toBe('/f/a');
    const box = tiles[0].rect;
    for (const t of tiles.slice(1, 3)) {
      expect(t.fam).toBe(tiles[0].fam);
      expect(t.rect.y).toBeGreaterThanOrEqual(box.y + 34 - 1e-6);
      expect(t.rect.x + t.rect.w).toBeLessThanOrEqual(box.x + box.w - 4 + 1e-6);
    }
  });

  it('with a minimum tile size keeps a folder closed when only one of its items reaches it', () => {
    const folder = dir('/', [dir('/usr', [file('/usr/big', 30 * MB), file('/usr/a', 5 * MB), file('/usr/b', 5 * MB)]), file('/swap', 20 * MB)]);
    expect(names(buildTreemapTiles(folder, canvas, 20_000_000))).toEqual(['0:usr', '0:swap']);
    expect(names(buildTreemapTiles(folder, canvas, 0))[0]).toBe('0:usr+');
  });
});

describe('hitTile', () => {
  const folder = dir('/f', [dir('/f/a', [file('/f/a/x', 30 * MB), file('/f/a/y', 30 * MB)]), file('/f/b', 40 * MB)]);
  const tiles = buildTreemapTiles(folder, canvas);

  it('takes the deepest tile, and on a shared edge the one drawn later', () => {
    const [container, x, y, b] = tiles;
    expect(hitTile(tiles, x.rect.x + 1, x.rect.y + 1)).toBe(x);
    expect(hitTile(tiles, container.rect.x + 1, container.rect.y + 1)).toBe(container);
    // The edge between the inner tiles belongs to both: the later one wins.
    const shared = x.rect.x + x.rect.w === y.rect.x ? { px: y.rect.x, py: y.rect.y + 2 } : { px: y.rect.x + 2, py: y.rect.y };
    expect(hitTile(tiles, shared.px, shared.py)).toBe(y);
    expect(hitTile(tiles, b.rect.x + b.rect.w, b.rect.y + b.rect.h)).toBe(b);
    expect(hitTile(tiles, canvas.w + 1, 0)).toBeNull();
  });
});

describe('keyboard moves between depth-0 tiles', () => {
  const row = [0, 1, 2].map((i): Tile => ({ rect: { x: i * 100, y: 0, w: 100, h: 100 }, node: file(`/t${i}`, 1), depth: 0, container: false, fam: 0, parent: null, grouped: false }));
  const below: Tile = { ...row[0], rect: { x: 0, y: 100, w: 300, h: 100 }, node: file('/below', 1) };
  const tiles = [...row, below];

  it('goes to the nearest tile ahead, preferring the one in line, and stays when none lies that way', () => {
    expect(arrowTarget(tiles, 0, 'ArrowRight')).toBe(1);
    expect(arrowTarget(tiles, 1, 'ArrowLeft')).toBe(0);
    expect(arrowTarget(tiles, 1, 'ArrowDown')).toBe(3);
    expect(arrowTarget(tiles, 3, 'ArrowUp')).toBe(1);
    expect(arrowTarget(tiles, 2, 'ArrowRight')).toBeNull();
  });
});

describe('cutLabel', () => {
  it('keeps what fits in the tile and ends a longer name with an ellipsis', () => {
    expect(cutLabel('short', 100)).toBe('short');
    expect(cutLabel('a-very-long-folder-name', 76)).toBe('a-very-lo…');
  });
});
