import { describe, expect, it } from 'vitest';
import { startSideLoop, startSnapshotLoop, type Timers } from './polling';

// Timers the test fires by hand.
function manualTimers() {
  const intervals = new Map<number, () => void>();
  const timeouts = new Map<number, () => void>();
  let next = 1;
  const timers: Timers = {
    setInterval: (run) => (intervals.set(next, run), next++),
    clearInterval: (handle) => void intervals.delete(handle as number),
    setTimeout: (run) => (timeouts.set(next, run), next++),
    clearTimeout: (handle) => void timeouts.delete(handle as number),
  };
  const fireTimeouts = () => {
    const due = [...timeouts.values()];
    timeouts.clear();
    due.forEach((run) => run());
  };
  return { timers, tick: () => [...intervals.values()].forEach((run) => run()), fireTimeouts, intervals, timeouts };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('snapshot loop', () => {
  it('runs one call at a time and exactly one more for any ticks during a call', async () => {
    const { timers, tick, intervals } = manualTimers();
    const answers: Array<() => void> = [];
    let calls = 0;
    const stop = startSnapshotLoop(() => {
      calls += 1;
      return new Promise<void>((resolve) => answers.push(resolve));
    }, 1000, timers);
    expect(calls).toBe(1);
    tick();
    tick();
    tick();
    expect(calls).toBe(1);
    answers.shift()!();
    await flush();
    expect(calls).toBe(2);
    answers.shift()!();
    await flush();
    expect(calls).toBe(2);

    stop();
    expect(intervals.size).toBe(0);
  });

  it('keeps going after a failed call', async () => {
    const { timers, tick } = manualTimers();
    let calls = 0;
    startSnapshotLoop(async () => {
      calls += 1;
      throw new Error('no snapshot');
    }, 1000, timers);
    await flush();
    tick();
    await flush();
    expect(calls).toBe(2);
  });
});

describe('side loop', () => {
  it('schedules the next batch only after the previous one settled, and not after stop', async () => {
    const { timers, fireTimeouts, timeouts } = manualTimers();
    let finish: () => void = () => {};
    let batches = 0;
    const stop = startSideLoop(() => {
      batches += 1;
      return new Promise<void>((resolve) => (finish = resolve));
    }, 15_000, timers);
    expect(timeouts.size).toBe(0);
    finish();
    await flush();
    expect(timeouts.size).toBe(1);
    fireTimeouts();
    expect(batches).toBe(2);
    stop();
    finish();
    await flush();
    expect(timeouts.size).toBe(0);
  });
});
