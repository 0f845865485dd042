import { describe, expect, it, vi } from 'vitest';
import { ScanRunner } from './scanRunner';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function makeRunner() {
  let next = 0;
  const cancelled: string[] = [];
  const completed: string[] = [];
  const runner = new ScanRunner<string>('junk', {
    newId: () => `id-${++next}`,
    cancel: async (id) => void cancelled.push(id),
    onCompleted: (kind) => completed.push(kind),
  });
  return { runner, cancelled, completed };
}

describe('ScanRunner', () => {
  it('keeps only the newest run and cancels the one it replaces', async () => {
    const { runner, cancelled, completed } = makeRunner();
    const first = deferred<string>();
    const second = deferred<string>();
    const ids: string[] = [];
    const a = runner.run((id) => (ids.push(id), first.promise));
    const b = runner.run((id) => (ids.push(id), second.promise));
    expect(cancelled).toEqual(['id-1']);
    second.resolve('new');
    first.resolve('old');
    await Promise.all([a, b]);
    expect(ids).toEqual(['id-1', 'id-2']);
    expect(runner.result.value).toBe('new');
    expect(runner.scanning.value).toBe(false);
    expect(completed).toEqual(['junk']);
  });

  it('hides a cancelled scan and leaves the scanning state at once', async () => {
    const { runner, cancelled } = makeRunner();
    const work = deferred<string>();
    const done = runner.run(() => work.promise);
    runner.cancel();
    expect(runner.scanning.value).toBe(false);
    expect(cancelled).toEqual(['id-1']);
    work.reject('SCAN_CANCELLED');
    await done;
    expect(runner.error.value).toBeNull();
  });

  it('shows a real failure and keeps the older result', async () => {
    const { runner } = makeRunner();
    runner.setResult('before');
    await runner.run(() => Promise.reject(new Error('disk unreadable')));
    expect(runner.error.value).toBe('disk unreadable');
    expect(runner.result.value).toBe('before');
  });

  it('calls onDone only for the run that is still current', async () => {
    const { runner } = makeRunner();
    const onDone = vi.fn();
    const first = deferred<string>();
    const a = runner.run(() => first.promise, onDone);
    const b = runner.run(async () => 'second', onDone);
    first.resolve('first');
    await Promise.all([a, b]);
    expect(onDone.mock.calls).toEqual([['second']]);
  });
});
