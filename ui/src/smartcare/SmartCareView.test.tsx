// The Smart Care view against a stand-in back end that sends the progress events itself.

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { SmartCareView } from './SmartCareView';
import { STEP_IDS, type SmartCareResult, type StepStatus } from './smartCareModel';

const host = mountPoint();

type Answer = unknown | ((args: Args, emit: (event: string, payload: unknown) => void) => unknown);

function backEnd(answers: Record<string, Answer>) {
  const calls: string[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((cb) => cb(payload));
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push(cmd);
      const answer = answers[cmd];
      return (typeof answer === 'function' ? await answer(args, emit) : answer) ?? null;
    },
    subscribe: (event, cb) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(cb);
      return () => listeners.get(event)!.delete(cb);
    },
  });
  return { calls, listeners };
}

const step = (id: string, status: StepStatus, bytes = 0, message: string | null = null) => ({
  step: id, label: id, status, index: STEP_IDS.indexOf(id as never) + 1, total: 4, bytes_reclaimed: bytes, message,
});

function result(statuses: StepStatus[], bytes = [0, 0, 0, 0]): SmartCareResult {
  const steps = STEP_IDS.map((id, i) => step(id, statuses[i], bytes[i]));
  const counted = (s: StepStatus) => statuses.filter((x) => x === s).length;
  return { total_reclaimed: bytes.reduce((a, b) => a + b, 0), steps_done: counted('done'), steps_skipped: counted('skipped'), steps_failed: counted('failed'), steps };
}

const text = (id: string) => host.querySelector(`[data-testid=${id}]`)?.textContent ?? null;

describe('Smart Care', () => {
  it('shows each step as its events arrive, then the summary, and tells the page what it reclaimed', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { listeners } = backEnd({
      maintenance_helper_status: false,
      run_smart_care: async (_args: Args, emit: (e: string, p: unknown) => void) => {
        emit('smart-care://progress', step('clear-caches', 'running'));
        emit('smart-care://progress', step('clear-caches', 'done', 2048));
        emit('smart-care://progress', step('empty-trash', 'running'));
        await gate;
        return result(['done', 'done', 'skipped', 'skipped'], [2048, 1024, 0, 0]);
      },
    });
    const cleaned: unknown[] = [];
    window.addEventListener('jvq:cleaned', (e) => cleaned.push((e as CustomEvent).detail));
    act(() => render(<SmartCareView />, host));
    await settle();
    await act(async () => host.querySelector<HTMLButtonElement>('[data-testid=run-smart-care]')!.click());
    await settle();
    const status = (id: string) => host.querySelector(`[data-testid=smartcare-steps] [data-step=${id}]`)?.getAttribute('data-status');
    expect([status('clear-caches'), status('empty-trash'), status('flush-dns')]).toEqual(['done', 'running', 'pending']);
    expect(host.querySelector('[data-step=clear-caches]')!.textContent).toContain('Freed 2');
    expect(host.querySelector<HTMLButtonElement>('[data-testid=run-smart-care]')!.disabled).toBe(true);

    release();
    await settle();
    expect(text('smartcare-steps')).toBeNull();
    expect(text('smartcare-counts')).toBe('2 completed · 2 skipped');
    expect(text('smartcare-skipped-hint')).toBe('2 steps skipped — no changes were made.');
    expect(cleaned).toEqual([{ bytes: 3072 }]);
    expect([...listeners.get('smart-care://progress')!]).toEqual([]);
  });

  it('keeps the hint only when nothing failed and announces nothing when nothing was freed', async () => {
    const runs = [result(['skipped', 'skipped', 'skipped', 'skipped']), result(['failed', 'skipped', 'done', 'done'])];
    backEnd({ maintenance_helper_status: true, run_smart_care: () => runs.shift() });
    const cleaned: unknown[] = [];
    window.addEventListener('jvq:cleaned', (e) => cleaned.push(e));
    act(() => render(<SmartCareView />, host));
    await settle();
    const run = async () => {
      await act(async () => host.querySelector<HTMLButtonElement>('[data-testid=run-smart-care]')!.click());
      await settle();
    };
    await run();
    expect(text('smartcare-counts')).toBe('0 completed · 4 skipped');
    expect(text('smartcare-skipped-hint')).toBe('4 steps skipped — no changes were made.');
    await run();
    expect(text('smartcare-skipped-hint')).toBeNull();
    expect(cleaned).toEqual([]);
  });

  it('runs once for the menu bar and not while a result is shown', async () => {
    const { calls } = backEnd({ maintenance_helper_status: false, run_smart_care: result(['done', 'done', 'done', 'done']) });
    let handled = 0;
    const view = (autoRun: boolean) => <SmartCareView autoRun={autoRun} onAutoRunHandled={() => (handled += 1)} />;
    act(() => render(view(true), host));
    await settle();
    act(() => render(view(true), host));
    await settle();
    expect(calls.filter((c) => c === 'run_smart_care')).toHaveLength(1);
    expect(handled).toBe(1);
  });

  it('shows why the helper is not safe when its status check says so', async () => {
    const unsafe = 'The maintenance helper is not safe: /usr/local/sbin can be changed by its group or others. '
      + 'Make them root\'s and writable by root alone, then turn Skip password prompts off and on.';
    backEnd({ maintenance_helper_status: () => Promise.reject(unsafe) });
    act(() => render(<SmartCareView />, host));
    await settle();
    expect(host.querySelector('[data-testid=smartcare-helper] [role=alert]')?.textContent).toBe(unsafe);
    expect(text('helper-badge')).toBeNull();
  });

  it('keeps the helper badge when disabling answers false, and shows a dismissed task without its done state', async () => {
    backEnd({
      maintenance_helper_status: true,
      uninstall_maintenance_helper: false,
      maintenance_purge_memory: { task: 'purge-memory', status: 'cancelled', message: 'Cancelled — no changes were made.' },
    });
    act(() => render(<SmartCareView />, host));
    await settle();
    expect(text('helper-badge')).toBe('Active');
    await act(async () => [...host.querySelectorAll<HTMLButtonElement>('[data-testid=smartcare-helper] button')].at(-1)!.click());
    await settle();
    expect(text('helper-badge')).toBe('Active');

    const card = () => host.querySelector('[data-task=purge-memory]')!;
    await act(async () => card().querySelector('button')!.click());
    await settle();
    expect(card().querySelector('[data-testid=task-outcome]')!.textContent).toBe('Cancelled — no changes made');
    expect(card().querySelector('button')!.disabled).toBe(false);
  });
});
