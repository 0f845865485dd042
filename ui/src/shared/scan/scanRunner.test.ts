import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScanRunner } from './scanRunner';
import type { ScanExtra } from './usageReport';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function makeRunner(kind: string | null = 'junk') {
  let next = 0;
  const cancelled: string[] = [];
  const reports: Array<[string, ScanExtra]> = [];
  const runner = new ScanRunner<string>(kind, {
    newId: () => `id-${++next}`,
    cancel: async (id) => void cancelled.push(id),
    report: (k, extra) => reports.push([k, extra]),
  });
  return { runner, cancelled, reports };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ScanRunner', () => {
  it('cancels the run it replaces and never lets its late result win', async () => {
    const { runner, cancelled, reports } = makeRunner();
    const first = deferred<string>();
    const second = deferred<string>();
    const ids: string[] = [];
    const a = runner.run((id) => (ids.push(id), first.promise));
    const b = runner.run((id) => (ids.push(id), second.promise));
    expect(cancelled).toEqual(['id-1']);
    second.resolve('new');
    await b;
    first.resolve('old');
    await a;
    expect(ids).toEqual(['id-1', 'id-2']);
    expect(runner.result.value).toBe('new');
    expect(runner.scanning.value).toBe(false);
    expect(reports.map(([k, extra]) => [k, extra.result])).toEqual([['junk', 'new']]);
  });

  it('tells the work when it has been superseded', async () => {
    const { runner } = makeRunner();
    const gate = deferred<void>();
    const seen: boolean[] = [];
    const a = runner.run(async (_id, isStale) => {
      seen.push(isStale());
      await gate.promise;
      seen.push(isStale());
      return 'a';
    });
    runner.cancel();
    gate.resolve();
    await a;
    expect(seen).toEqual([false, true]);
    expect(runner.result.value).toBeNull();
  });

  it('keeps the last result and shows no error after a cancel the back end answers with SCAN_CANCELLED', async () => {
    const { runner, cancelled } = makeRunner();
    runner.setResult('before');
    const work = deferred<string>();
    const done = runner.run(() => work.promise);
    runner.cancel();
    expect(runner.scanning.value).toBe(false);
    expect(cancelled).toEqual(['id-1']);
    work.reject('Scan failed: SCAN_CANCELLED');
    await done;
    expect(runner.error.value).toBeNull();
    expect(runner.result.value).toBe('before');
  });

  it('does nothing when cancelled while idle', () => {
    const { runner, cancelled } = makeRunner();
    runner.cancel();
    expect(cancelled).toEqual([]);
  });

  it('shows a real failure of the current run, keeps the older result, and clears the error when the next run starts', async () => {
    const { runner, reports } = makeRunner();
    runner.setResult('before');
    await runner.run(() => Promise.reject(new Error('disk unreadable')));
    expect(runner.error.value).toBe('disk unreadable');
    expect(runner.result.value).toBe('before');
    expect(reports).toEqual([]);
    void runner.run(() => new Promise<string>(() => {}));
    expect(runner.error.value).toBeNull();
  });

  it('never shows the failure of a superseded run', async () => {
    const { runner } = makeRunner();
    const first = deferred<string>();
    const superseded = runner.run(() => first.promise);
    void runner.run(() => new Promise<string>(() => {}));
    first.reject('Permission denied');
    await superseded;
    expect(runner.error.value).toBeNull();
    expect(runner.scanning.value).toBe(true);
  });

  it('calls onDone after the result is set, then reports with the seconds the run took', async () => {
    const { runner, reports } = makeRunner();
    const work = deferred<string>();
    const order: string[] = [];
    const done = runner.run(
      () => work.promise,
      (value) => order.push(`done ${value} ${runner.result.value}`),
    );
    vi.advanceTimersByTime(1500);
    work.resolve('v');
    await done;
    expect(order).toEqual(['done v v']);
    expect(reports).toEqual([['junk', { result: 'v', secs: 1.5 }]]);
  });

  it('refreshes the result without a scan, files no report, and keeps what is shown when the refresh fails', async () => {
    const { runner, reports, cancelled } = makeRunner();
    runner.setResult('before');
    const done: string[] = [];
    await runner.refresh(() => Promise.reject(new Error('disk unreadable')), (value) => done.push(value));
    expect([runner.result.value, runner.error.value, done]).toEqual(['before', null, []]);
    const work = deferred<string>();
    const refreshed = runner.refresh(() => work.promise, (value) => done.push(`${value} ${runner.result.value}`));
    expect(runner.scanning.value).toBe(false);
    work.resolve('after');
    await refreshed;
    expect(done).toEqual(['after after']);
    expect([reports, cancelled]).toEqual([[], []]);
  });

  it('files no report for a runner without a kind', async () => {
    const { runner, reports } = makeRunner(null);
    await runner.run(async () => 'v');
    expect(reports).toEqual([]);
  });

  it('counts the elapsed time every 250 ms while scanning and returns to 0 when idle', async () => {
    const { runner } = makeRunner();
    const work = deferred<string>();
    const done = runner.run(() => work.promise);
    expect(runner.elapsedMs.value).toBe(0);
    vi.advanceTimersByTime(260);
    expect(runner.elapsedMs.value).toBe(250);
    vi.advanceTimersByTime(500);
    expect(runner.elapsedMs.value).toBe(750);
    work.resolve('v');
    await done;
    expect(runner.elapsedMs.value).toBe(0);
    vi.advanceTimersByTime(1000);
    expect(runner.elapsedMs.value).toBe(0);
  });
});
