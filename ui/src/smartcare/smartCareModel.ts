// The Smart Care view's data: the four steps as the progress events leave them, the result of a
// run, and the single maintenance tasks.

export type StepStatus = 'pending' | 'running' | 'done' | 'skipped' | 'failed';

export interface SmartCareStep {
  step: string;
  label: string;
  status: StepStatus;
  index: number;
  total: number;
  bytes_reclaimed: number;
  message: string | null;
}

export interface SmartCareResult {
  total_reclaimed: number;
  steps_done: number;
  steps_skipped: number;
  steps_failed: number;
  steps: SmartCareStep[];
}

export interface MaintenanceResult {
  task: string;
  status: 'ok' | 'cancelled';
  message: string;
}

export const STEP_IDS = ['clear-caches', 'empty-trash', 'flush-dns', 'purge-memory'] as const;
const STEP_LABELS: Record<string, string> = {
  'clear-caches': 'Clearing caches & logs',
  'empty-trash': 'Emptying the Trash',
  'flush-dns': 'Flushing DNS cache',
  'purge-memory': 'Purging inactive memory',
};

export const pendingSteps = (): SmartCareStep[] =>
  STEP_IDS.map((step, i) => ({ step, label: STEP_LABELS[step], status: 'pending', index: i + 1, total: STEP_IDS.length, bytes_reclaimed: 0, message: null }));

const STATUSES: readonly StepStatus[] = ['running', 'done', 'skipped', 'failed'];
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

// One event's payload applied to the step with the same id; anything unreadable changes nothing.
export function applyProgress(steps: SmartCareStep[], payload: unknown): SmartCareStep[] {
  if (!isRecord(payload) || typeof payload.step !== 'string') return steps;
  const status = STATUSES.find((s) => s === payload.status);
  if (!status) return steps;
  return steps.map((step) =>
    step.step !== payload.step
      ? step
      : {
          ...step,
          label: typeof payload.label === 'string' && payload.label !== '' ? payload.label : step.label,
          status,
          bytes_reclaimed: count(payload.bytes_reclaimed),
          message: typeof payload.message === 'string' ? payload.message : null,
        },
  );
}

export function readResult(value: unknown): SmartCareResult | null {
  if (!isRecord(value) || !Array.isArray(value.steps)) return null;
  const steps = value.steps.reduce<SmartCareStep[]>((shown, payload) => applyProgress(shown, payload), pendingSteps());
  return {
    total_reclaimed: count(value.total_reclaimed),
    steps_done: count(value.steps_done),
    steps_skipped: count(value.steps_skipped),
    steps_failed: count(value.steps_failed),
    steps,
  };
}

export function readMaintenanceResult(value: unknown): MaintenanceResult | null {
  if (!isRecord(value) || typeof value.task !== 'string' || typeof value.message !== 'string') return null;
  return { task: value.task, status: value.status === 'cancelled' ? 'cancelled' : 'ok', message: value.message };
}

// The skipped-steps hint shows only when nothing failed.
export const skippedHintCount = (result: SmartCareResult): number => (result.steps_failed === 0 ? result.steps_skipped : 0);
