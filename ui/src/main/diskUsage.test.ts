import { describe, expect, it } from 'vitest';
import { DISK_CHANGED_EVENT } from '../shared/commands/invoke';
import { almostFull, createDiskUsageStore, usageBand, usedPercent, type DiskUsage } from './diskUsage';

// A hand-driven clock and timer list, and a fetch the test answers call by call.
function harness() {
  let clock = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  let nextTimer = 1;
  const answers: Array<(value: unknown) => void> = [];
  const target = new EventTarget();
  const store = createDiskUsageStore({
    fetch: () => new Promise((resolve) => answers.push(resolve)),
    now: () => clock,
    setTimer: (run, ms) => (timers.set(nextTimer, { at: clock + ms, run }), nextTimer++),
    clearTimer: (handle) => timers.delete(handle as number),
    isVisible: () => true,
    target,
  });
  const advance = (ms: number) => {
    clock += ms;
    for (const [id, timer] of [...timers]) if (timer.at <= clock) (timers.delete(id), timer.run());
  };
  const answer = async (total = 100) => {
    answers.shift()!({ total, used: 40, available: 60, purgeable: 0, finder_available: 60 });
    await Promise.resolve();
    await Promise.resolve();
  };
  return { store, answers, target, advance, answer };
}

describe('disk usage store', () => {
  it('collapses requests during a call into one follow-up call', async () => {
    const h = harness();
    const seen: Array<DiskUsage | null> = [];
    h.store.subscribe((u) => seen.push(u));
    h.target.dispatchEvent(new Event(DISK_CHANGED_EVENT));
    h.target.dispatchEvent(new Event(DISK_CHANGED_EVENT));
    expect(h.answers.length).toBe(1);
    await h.answer();
    expect(h.answers.length).toBe(1);
    await h.answer();
    expect(seen.length).toBe(2);
  });

  it('after repeated disk changes fetches at once, then 2 s and 8 s after the last one', async () => {
    const h = harness();
    h.store.subscribe(() => {});
    await h.answer();
    h.target.dispatchEvent(new Event(DISK_CHANGED_EVENT));
    await h.answer();
    h.advance(1_000);
    h.target.dispatchEvent(new Event(DISK_CHANGED_EVENT));
    await h.answer();
    h.advance(1_999);
    expect(h.answers.length).toBe(0);
    h.advance(1);
    expect(h.answers.length).toBe(1);
    await h.answer();
    h.advance(6_000);
    expect(h.answers.length).toBe(1);
  });

  it('a focus within 5 s of a reading fetches nothing; later it does', async () => {
    const h = harness();
    h.store.subscribe(() => {});
    await h.answer();
    h.advance(3_000);
    h.target.dispatchEvent(new Event('focus'));
    expect(h.answers.length).toBe(0);
    h.advance(3_000);
    h.target.dispatchEvent(new Event('focus'));
    expect(h.answers.length).toBe(1);
  });
});

describe('gauge figures', () => {
  const usage = (total: number, used: number, free: number): DiskUsage => ({ total, used, available: free, purgeable: 0, finder_available: free });
  it.each([
    ['empty disk', usage(100, 0, 100), 0, 0, false],
    ['at the first limit', usage(100, 30, 70), 30, 1, false],
    ['95 % used', usage(100, 95, 5), 95, 3, true],
    ['no total', usage(0, 10, 0), 0, 0, false],
  ])('%s', (_name, u, percent, band, full) => {
    expect(usedPercent(u)).toBe(percent);
    expect(usageBand(usedPercent(u))).toBe(band);
    expect(almostFull(u)).toBe(full);
  });
});
