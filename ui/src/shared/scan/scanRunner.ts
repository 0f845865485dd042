// One scan at a time per view: a new run cancels the previous one without waiting for it, and
// only the newest run's outcome is kept, so a slow superseded scan can never overwrite a fresh
// result. The state lives in signals so a view that is hidden and shown again keeps its result.

import { signal, type Signal } from '@preact/signals';
import { cancelScan } from '../commands/wrappers';
import { newScanId } from '../commands/invoke';
import { failureText } from '../commands/failureText';
import { reportUsage, type ScanExtra } from './usageReport';

export const SCAN_CANCELLED = 'SCAN_CANCELLED';
export const ELAPSED_TICK_MS = 250;

export type ScanWork<T> = (scanId: string, isStale: () => boolean) => Promise<T>;

export interface ScanRunnerDeps {
  newId: () => string;
  cancel: (scanId: string) => Promise<unknown>;
  report: (kind: string, extra: ScanExtra) => void;
}

const pageDeps: ScanRunnerDeps = {
  newId: newScanId,
  cancel: cancelScan,
  report: (kind, extra) => void reportUsage('scan_completed', { scan: kind }, extra),
};

export class ScanRunner<T> {
  readonly scanning: Signal<boolean> = signal(false);
  readonly result: Signal<T | null> = signal<T | null>(null);
  readonly error: Signal<string | null> = signal<string | null>(null);
  readonly elapsedMs: Signal<number> = signal(0);
  private current: string | null = null;
  private ticker: ReturnType<typeof setInterval> | null = null;

  // A runner with a kind files a usage report for each completed scan; one without stays quiet.
  constructor(
    readonly kind: string | null = null,
    private readonly deps: ScanRunnerDeps = pageDeps,
  ) {}

  async run(work: ScanWork<T>, onDone?: (value: T) => void): Promise<void> {
    if (this.current !== null) this.sendCancel(this.current);
    const scanId = this.deps.newId();
    const started = Date.now();
    this.current = scanId;
    const isStale = () => this.current !== scanId;
    this.scanning.value = true;
    this.error.value = null;
    this.startTicker(started);
    try {
      const value = await work(scanId, isStale);
      if (isStale()) return;
      this.result.value = value;
      onDone?.(value);
      if (this.kind !== null) this.deps.report(this.kind, { result: value, secs: (Date.now() - started) / 1000 });
    } catch (failure) {
      const message = failureText(failure);
      if (!message.includes(SCAN_CANCELLED) && !isStale()) this.error.value = message;
    } finally {
      if (!isStale()) this.becomeIdle();
    }
  }

  // Leaves the scanning state at once; the back end's later "cancelled" answer is dropped as stale.
  cancel(): void {
    const running = this.current;
    if (running === null) return;
    this.becomeIdle();
    this.sendCancel(running);
  }

  // Takes a fresh result without showing a scan, as after a clean that failed part-way, so the
  // list shows what is left; when the refresh fails too, what is shown stays.
  async refresh(work: () => Promise<T>, onDone?: (value: T) => void): Promise<void> {
    let value: T;
    try {
      value = await work();
    } catch {
      return;
    }
    this.result.value = value;
    onDone?.(value);
  }

  setResult(value: T | null): void {
    this.result.value = value;
  }

  setError(message: string | null): void {
    this.error.value = message;
  }

  private sendCancel(scanId: string): void {
    this.deps.cancel(scanId).catch(() => {});
  }

  private startTicker(started: number): void {
    this.stopTicker();
    this.elapsedMs.value = Date.now() - started;
    this.ticker = setInterval(() => (this.elapsedMs.value = Date.now() - started), ELAPSED_TICK_MS);
  }

  private stopTicker(): void {
    if (this.ticker !== null) clearInterval(this.ticker);
    this.ticker = null;
  }

  private becomeIdle(): void {
    this.current = null;
    this.scanning.value = false;
    this.stopTicker();
    this.elapsedMs.value = 0;
  }
}
