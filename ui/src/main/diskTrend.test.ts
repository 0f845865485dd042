import { beforeEach, describe, expect, it } from 'vitest';
import { DISK_TREND_KEY, readDiskTrend, recordDiskTrend, type TrendEntry } from './diskTrend';

const reading = (free: number) => ({ total: 1000, used: 1000 - free, available: free - 5, purgeable: 0, finder_available: free });
const entry = (day: string, available = 100): TrendEntry => ({ day, available, used: 1000 - available, total: 1000 });
// Local noon, so the local day does not depend on the machine's time zone.
const at = (day: string) => new Date(`${day}T12:00:00`);

describe('disk trend', () => {
  beforeEach(() => localStorage.clear());

  it('replaces today’s entry rather than adding a second one and records finder_available', () => {
    recordDiskTrend(reading(300), localStorage, at('2026-03-07'));
    const list = recordDiskTrend(reading(250), localStorage, at('2026-03-07'));
    expect(list).toEqual([{ day: '2026-03-07', available: 250, used: 750, total: 1000 }]);
    expect(JSON.parse(localStorage.getItem(DISK_TREND_KEY)!)).toEqual(list);
  });

  it('keeps the entries sorted by day and drops the oldest past 30', () => {
    const days = Array.from({ length: 30 }, (_, i) => `2026-01-${String(i + 2).padStart(2, '0')}`);
    localStorage.setItem(DISK_TREND_KEY, JSON.stringify([...days].reverse().map((d) => entry(d))));
    const list = recordDiskTrend(reading(400), localStorage, at('2026-02-01'));
    expect(list).toHaveLength(30);
    expect(list[0].day).toBe('2026-01-03');
    expect(list.at(-1)).toEqual(entry('2026-02-01', 400));
    expect(list.map((e) => e.day)).toEqual([...list.map((e) => e.day)].sort());
  });

  it.each([
    ['not JSON', '{oops', []],
    ['not a list', '{"day":"2026-01-01"}', []],
    ['bad entries dropped', JSON.stringify([entry('2026-01-01'), { day: 5, available: 1, used: 1, total: 1 }, { day: '2026-01-02', available: '9', used: 1, total: 1 }, null]), [entry('2026-01-01')]],
  ])('reads %s', (_name, stored, expected) => {
    localStorage.setItem(DISK_TREND_KEY, stored as string);
    expect(readDiskTrend(localStorage)).toEqual(expected);
  });

  it('still answers the new list when storage refuses the write', () => {
    const refusing = { getItem: () => null, setItem: () => { throw new Error('quota'); } } as unknown as Storage;
    expect(recordDiskTrend(reading(10), refusing, at('2026-03-07'))).toHaveLength(1);
  });
});
