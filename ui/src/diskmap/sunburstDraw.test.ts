import { describe, expect, it } from 'vitest';
import { drawSunburst, type SunburstFrame } from './sunburstDraw';
import { buildSunburstArcs, sunburstGeometry } from './sunburstLayout';
import { placeArcs } from './sunburstMotion';
import { dir, file } from './testTrees';

const MB = 1_000_000;

// A context that counts the gradients it is asked to make and accepts every other call.
function countingContext() {
  const made = { gradients: 0 };
  const context = new Proxy(
    {},
    {
      get(_target, key) {
        if (key === 'createLinearGradient') return () => (made.gradients++, { addColorStop() {} });
        return () => {};
      },
      set: () => true,
    },
  ) as unknown as CanvasRenderingContext2D;
  return { made, context };
}

describe('drawSunburst', () => {
  // A frame of a transition is drawn whole, every arc with its sheen and its rims; the gradients
  // of colours drawn before are the ones made then.
  it('makes no gradient for a colour it has painted before', () => {
    const tree = dir('/r', [dir('/r/a', [file('/r/a/x', 30 * MB), file('/r/a/y', 20 * MB)]), dir('/r/b', [file('/r/b/z', 40 * MB)]), file('/r/c', 10 * MB)]);
    const layout = buildSunburstArcs(tree);
    const geometry = sunburstGeometry(800, 600, layout.rings)!;
    const frame: SunburstFrame = {
      size: { width: 800, height: 600 }, layout, geometry, arcs: placeArcs(layout, geometry, null, 0).arcs,
      lift: new Map(), hub: 0, light: false, outlinedPath: null, transitioning: true,
    };
    const { made, context } = countingContext();
    drawSunburst(context, frame);
    const first = made.gradients;
    expect(first).toBeGreaterThan(layout.arcs.length);
    drawSunburst(context, frame);
    const hub = 2; // the hub's face and rim, whose shades follow the hover
    expect(made.gradients - first).toBe(hub);
  });
});
