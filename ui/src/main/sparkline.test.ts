import { describe, expect, it } from 'vitest';
import type { TrendEntry } from './diskTrend';
import { sparklineGeometry } from './sparkline';

const day = (available: number, total = 1000): TrendEntry => ({ day: 'd', available, used: total - available, total });

describe('sparkline geometry', () => {
  it('spreads the points over the inset box with the highest free space at the top', () => {
    const g = sparklineGeometry([day(500), day(700), day(600)]);
    expect(g.points.map((p) => [p.x, p.y])).toEqual([[4, 32], [100, 4], [196, 18]]);
    expect(g.guides).toEqual([18, 32]);
    expect(g.line).toBe('M4 32 L100 4 L196 18');
    expect(g.area).toBe('M4 32 L100 4 L196 18 L196 32 L4 32 Z');
  });

  it('lays equal readings flat on the bottom line', () => {
    expect(sparklineGeometry([day(300), day(300)]).points.map((p) => p.y)).toEqual([32, 32]);
  });

  it('draws each segment in the higher band of its ends and marks points above 90% used as critical', () => {
    // used: 20% (band 0), 85% (band 2), 95% (band 3)
    const g = sparklineGeometry([day(800), day(150), day(50)]);
    expect(g.points.map((p) => [p.band, p.critical])).toEqual([[0, false], [2, false], [3, true]]);
    expect(g.segments.map((s) => s.band)).toEqual([2, 3]);
  });

  it('counts a zero-sized disk as 0% used', () => {
    expect(sparklineGeometry([day(0, 0), day(0, 0)]).points[0]).toMatchObject({ band: 0, critical: false });
  });

  it.each([
    ['increasing', [day(100), day(200)], 'Free space trend: increasing'],
    ['decreasing', [day(300), day(400), day(200)], 'Free space trend: decreasing'],
    ['steady', [day(300), day(100), day(300)], 'Free space trend: steady'],
    ['with a critical day', [day(50), day(300)], 'Free space trend: increasing — includes days the disk was almost full, under 10% free'],
  ])('labels a %s trend', (_name, entries, label) => {
    expect(sparklineGeometry(entries).label).toBe(label);
  });
});
