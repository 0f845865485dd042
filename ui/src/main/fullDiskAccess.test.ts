import { describe, expect, it } from 'vitest';
import { createAccessChecker, watchAccessTriggers } from './fullDiskAccess';

function deferredChecks() {
  const pending: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  const answers: boolean[] = [];
  const check = createAccessChecker({
    check: () => new Promise((resolve, reject) => pending.push({ resolve, reject })),
    onAnswer: (granted) => answers.push(granted),
  });
  return { check, pending, answers };
}

describe('Full Disk Access checks', () => {
  it('runs one call at a time and drops triggers that arrive during it', async () => {
    const { check, pending, answers } = deferredChecks();
    const first = check();
    const second = check();
    expect(pending).toHaveLength(1);
    pending[0].resolve(true);
    expect([await first, await second]).toEqual([true, true]);
    expect(answers).toEqual([true]);
    void check();
    expect(pending).toHaveLength(2);
  });

  it('keeps the last answer when a check fails, and checks again afterwards', async () => {
    const { check, pending, answers } = deferredChecks();
    const failed = check();
    pending[0].reject('Command check_full_disk_access not found');
    expect(await failed).toBeNull();
    expect(answers).toEqual([]);
    const next = check();
    pending[1].resolve(false);
    expect(await next).toBe(false);
    expect(answers).toEqual([false]);
  });

  it('checks on focus and when the page becomes visible, not when it is hidden', () => {
    let visibility: DocumentVisibilityState = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
    let runs = 0;
    const stop = watchAccessTriggers(window, () => runs++);
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    stop();
    window.dispatchEvent(new Event('focus'));
    expect(runs).toBe(2);
    delete (document as { visibilityState?: unknown }).visibilityState;
  });
});
