import { describe, expect, it } from 'vitest';
import { arcColour, buildSunburstArcs, hitArc, hitHub, MIN_SWEEP, SMALLER_OBJECTS, sunburstGeometry, SQUASH } from './sunburstLayout';
import { dir, file } from './testTrees';
import type { ScanNode } from './scanNode';

const MB = 1_000_000;
const TAU = 2 * Math.PI;

const deep = (path: string, levels: number): ScanNode =>
  levels === 0 ? file(`${path}/leaf`, 10 * MB) : dir(path, [deep(`${path}/d`, levels - 1), file(`${path}/f`, 10 * MB)]);

describe('buildSunburstArcs', () => {
  it('draws at most four rings however deep the tree goes', () => {
    const layout = buildSunburstArcs(deep('/r', 7));
    expect(layout.rings).toBe(4);
    expect(Math.max(...layout.arcs.map((a) => a.depth))).toBe(4);
    for (const ring of layout.byRing.slice(1)) for (let i = 1; i < ring.length; i += 1) expect(ring[i].a0).toBeGreaterThanOrEqual(ring[i - 1].a1 - 1e-9);
  });

  it('gives sweeps proportional to size and a remainder for the bytes the items do not cover', () => {
    const root = dir('/r', [file('/r/a', 60 * MB), file('/r/b', 30 * MB)], { size: 100 * MB, allocation_size: 100 * MB });
    const [a, b, rest] = buildSunburstArcs(root).byRing[1];
    expect(a.a1 - a.a0).toBeCloseTo(0.6 * TAU, 9);
    expect(b.a1 - b.a0).toBeCloseTo(0.3 * TAU, 9);
    expect(rest).toMatchObject({ kind: 'other', a1: TAU });
    expect(rest.node).toMatchObject({ name: SMALLER_OBJECTS, path: '/r/…', size: 10 * MB, is_dir: false, children: null });
  });

  it('cuts items below the minimum sweep, leaving one remainder over a ring of small items', () => {
    const tiny = Array.from({ length: 300 }, (_, i) => file(`/r/t${i}`, 2 * MB));
    const layout = buildSunburstArcs(dir('/', tiny, { path: '/' }));
    expect(layout.byRing[1]).toHaveLength(1);
    expect(layout.byRing[1][0]).toMatchObject({ kind: 'other', a0: 0, a1: TAU });
    expect(layout.byRing[1][0].node.path).toBe('/…');
    for (const arc of buildSunburstArcs(deep('/r', 5)).arcs) expect(arc.a1 - arc.a0).toBeGreaterThanOrEqual(MIN_SWEEP);
  });

  it('stops adding arcs at the cap, remainders included', () => {
    const root = dir('/r', Array.from({ length: 8 }, (_, i) => dir(`/r/d${i}`, [file(`/r/d${i}/a`, 5 * MB), file(`/r/d${i}/b`, 5 * MB)])));
    const layout = buildSunburstArcs(root, 10);
    expect(layout.arcs).toHaveLength(10);
    expect(layout.byRing[1]).toHaveLength(8);
  });

  it('colours ring-1 folders from the hue table and files in grey, deeper rings a little lighter', () => {
    const root = dir('/r', [dir('/r/a', [file('/r/a/x', 40 * MB)]), file('/r/f', 30 * MB), dir('/r/b', [file('/r/b/y', 30 * MB)])]);
    const [a, f, b] = buildSunburstArcs(root).byRing[1];
    expect([(a.h0 + a.h1) / 2, (b.h0 + b.h1) / 2]).toEqual([2, 155]);
    expect(arcColour(f, 1)).toEqual([91, 91, 91]);
    expect(arcColour(f, 3)).toEqual([97, 97, 97]);
    expect(arcColour(null, 1)).toEqual([57, 57, 57]);
  });
});

describe('sunburstGeometry', () => {
  it('draws nothing in a canvas smaller than 60 px either way', () => {
    expect(sunburstGeometry(59, 400, 3)).toBeNull();
    expect(sunburstGeometry(400, 59, 3)).toBeNull();
    expect(sunburstGeometry(60, 60, 3)).not.toBeNull();
  });

  it('fits the tilted disc into the canvas', () => {
    const g = sunburstGeometry(900, 600, 4)!;
    expect(g.R).toBeCloseTo((600 - 58) / (2 * SQUASH + 0.026), 9);
    expect(g.center).toBeCloseTo(0.2 * g.R, 9);
    expect(g.outer).toBeCloseTo(g.center + 4 * g.ringW, 9);
    expect(g.cy + SQUASH * g.R + g.thickness).toBeLessThanOrEqual(600);
  });
});

describe('hit testing', () => {
  const root = dir('/r', [dir('/r/a', [file('/r/a/x', 50 * MB)]), file('/r/b', 50 * MB)]);
  const layout = buildSunburstArcs(root);
  const g = sunburstGeometry(800, 600, layout.rings)!;
  // The point at angle `a` (0 at the top, clockwise) and radius `r` on the tilted top face.
  const at = (a: number, r: number) => [g.cx + r * Math.sin(a), g.cy - SQUASH * r * Math.cos(a)] as const;
  const ring1 = g.center + g.ringW / 2;

  it('finds the arc by ring and angle, an arc owning its start angle and not its end', () => {
    const [a, b] = layout.byRing[1];
    expect(hitArc(layout, g, ...at(0, ring1))).toBe(a);
    expect(hitArc(layout, g, ...at(Math.PI - 1e-6, ring1))).toBe(a);
    expect(hitArc(layout, g, ...at(Math.PI, ring1))).toBe(b);
    expect(hitArc(layout, g, ...at(0.5, g.center + g.ringW * 1.5))?.node.path).toBe('/r/a/x');
    expect(hitArc(layout, g, ...at(Math.PI * 1.5, g.center + g.ringW * 1.5))).toBeNull();
    expect(hitArc(layout, g, ...at(1, g.center - 1))).toBeNull();
    expect(hitArc(layout, g, ...at(1, g.center + 2 * g.ringW + 1))).toBeNull();
  });

  it('counts the hub with its rim as the hub', () => {
    expect(hitHub(g, g.cx, g.cy)).toBe(true);
    expect(hitHub(g, g.cx + g.center - 1, g.cy + g.thickness / 2)).toBe(true);
    expect(hitHub(g, g.cx, g.cy + SQUASH * g.center + g.thickness - 0.5)).toBe(true);
    expect(hitHub(g, g.cx + g.center + 1, g.cy)).toBe(false);
  });
});
