import { describe, expect, it } from 'vitest';
import { backOut, chooseTransition, COLOUR_STEPS, inOutCubic, outCubic, placeArcs, RING_MS, RING_STAGGER_MS, ZOOM_MS } from './sunburstMotion';
import { arcColour } from './sunburstLayout';
import { buildSunburstArcs, ringInner, sunburstGeometry } from './sunburstLayout';
import { dir, file, nodeAt } from './testTrees';

const MB = 1_000_000;
const tree = dir('/r', [
  dir('/r/a', [dir('/r/a/inner', [file('/r/a/inner/x', 30 * MB)]), file('/r/a/y', 20 * MB)]),
  file('/r/b', 50 * MB),
]);
const geometry = sunburstGeometry(800, 600, 3)!;
const drawn = (node = tree) => ({ path: node.path, layout: buildSunburstArcs(node), geometry });

describe('easings', () => {
  it('start at 0 and end at 1', () => {
    for (const ease of [outCubic, inOutCubic, backOut]) expect([ease(0), ease(1)]).toEqual([0, 1]);
    expect(backOut(0.7)).toBeGreaterThan(1);
  });
});

describe('chooseTransition', () => {
  it('tells an entrance, a zoom into a folder arc, a zoom back out and new data for the same folder apart', () => {
    const root = drawn();
    const inner = buildSunburstArcs(nodeAt(tree, '/r/a')!);
    expect(chooseTransition(null, '/r', root.layout, 0)?.kind).toBe('entrance');
    expect(chooseTransition(root, '/r', root.layout, 0)).toBeNull();
    const zoomIn = chooseTransition(root, '/r/a', inner, 0);
    expect(zoomIn).toMatchObject({ kind: 'zoomIn', focus: { node: { path: '/r/a' } } });
    expect(zoomIn?.kind === 'zoomIn' && zoomIn.ghosts.map((g) => g.node.path)).toEqual(['/r/b']);
    const zoomOut = chooseTransition(drawn(nodeAt(tree, '/r/a/inner')), '/r', root.layout, 0);
    expect(zoomOut).toMatchObject({ kind: 'zoomOut', focus: { node: { path: '/r/a/inner' } } });
    expect(chooseTransition(root, '/elsewhere', root.layout, 0)?.kind).toBe('entrance');
    expect(chooseTransition(root, '/r', buildSunburstArcs({ ...tree }), 0)?.kind).toBe('deepen');
  });
});

describe('placeArcs', () => {
  it('grows the rings one after another on entrance and settles after the last', () => {
    const { layout } = drawn();
    const transition = chooseTransition(null, '/r', layout, 0)!;
    const at = (ms: number) => placeArcs(layout, geometry, transition, ms);
    const ring = (ms: number, depth: number) => at(ms).arcs.filter((p) => p.arc.depth === depth);
    expect(ring(RING_STAGGER_MS, 2).every((p) => p.opacity === 0)).toBe(true);
    expect(ring(RING_STAGGER_MS, 1).every((p) => p.opacity > 0)).toBe(true);
    expect(at(RING_MS + 2 * RING_STAGGER_MS).done).toBe(true);
    const settled = at(RING_MS + 2 * RING_STAGGER_MS).arcs.find((p) => p.arc.node.path === '/r/a/inner')!;
    expect(settled).toMatchObject({ r0: ringInner(geometry, 2), opacity: 1 });
  });

  it('zooming out starts with the previous folder filling the circle as the hub and ends on its own arc', () => {
    const root = drawn();
    const transition = chooseTransition(drawn(nodeAt(tree, '/r/a')), '/r', root.layout, 0)!;
    const start = placeArcs(root.layout, geometry, transition, 0).arcs.find((p) => p.arc.node.path === '/r/a')!;
    expect([start.a0, start.a1, start.r0, start.r1]).toEqual([0, 2 * Math.PI, 0, geometry.center]);
    const child = placeArcs(root.layout, geometry, transition, 0).arcs.find((p) => p.arc.node.path === '/r/a/inner')!;
    expect(child.r0).toBeCloseTo(ringInner(geometry, 1), 9);
    expect(placeArcs(root.layout, geometry, transition, ZOOM_MS).done).toBe(true);
  });

  it('with deeper data keeps the known arcs in place and opens the new outer ring from nothing', () => {
    const shallow = dir('/r', [dir('/r/a', []), file('/r/b', 50 * MB)], { size: 100 * MB, allocation_size: 100 * MB });
    const before = drawn(shallow);
    const deeper = buildSunburstArcs(tree);
    const transition = chooseTransition(before, '/r', deeper, 0)!;
    const early = placeArcs(deeper, geometry, transition, 10).arcs;
    const known = early.find((p) => p.arc.node.path === '/r/b')!;
    expect(known.a0).toBeCloseTo(before.layout.byRing[1].find((a) => a.node.path === '/r/b')!.a0, 2);
    const grown = early.find((p) => p.arc.node.path === '/r/a/inner')!;
    expect(grown.r1 - grown.r0).toBeLessThan(geometry.ringW / 2);
    // The third ring waits its turn behind the second.
    expect(early.find((p) => p.arc.node.path === '/r/a/inner/x')!.opacity).toBe(0);
  });

  // Every new colour costs the drawing a gradient of its own, so colours step while shapes glide.
  it.each([
    ['zooming in', () => chooseTransition(drawn(), '/r/a', buildSunburstArcs(nodeAt(tree, '/r/a')!), 0)!, nodeAt(tree, '/r/a')!],
    ['zooming out', () => chooseTransition(drawn(nodeAt(tree, '/r/a/inner')), '/r', buildSunburstArcs(tree), 0)!, tree],
  ])('%s moves the arcs every frame but their colours through at most a few steps, ending exact', (_, start, shown) => {
    const layout = buildSunburstArcs(shown);
    const transition = start();
    const colours = new Map<string, Set<string>>();
    const angles = new Map<string, Set<number>>();
    for (let ms = 0; ms < ZOOM_MS; ms += 1)
      for (const placed of placeArcs(layout, geometry, transition, ms).arcs) {
        if (placed.background) continue;
        const path = placed.arc.node.path;
        if (!colours.has(path)) colours.set(path, new Set());
        if (!angles.has(path)) angles.set(path, new Set());
        colours.get(path)!.add(placed.colour.join(','));
        angles.get(path)!.add(placed.a1);
      }
    const changing = [...colours.values()].filter((seen) => seen.size > 1);
    expect(changing.length).toBeGreaterThan(0);
    for (const seen of colours.values()) expect(seen.size).toBeLessThanOrEqual(COLOUR_STEPS + 1);
    expect(Math.max(...[...angles.values()].map((seen) => seen.size))).toBeGreaterThan(100);
    for (const placed of placeArcs(layout, geometry, transition, ZOOM_MS).arcs) expect(placed.colour).toEqual(arcColour(placed.arc, placed.arc.depth));
  });
});
