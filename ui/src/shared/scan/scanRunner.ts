// One scan at a time per view: a new run cancels the previous one without waiting for it, and
// only the newest run's outcome is kept, so a slow superseded scan can never overwrite a fresh
// result. The state lives in signals so a view that is hidden and shown again keeps its result.

import { signal, type Signal } from '@preact/signals';
import { cancelScan } from '../commands/wrappers';
import { newScanId } from '../commands/invoke';
import { failureText } from '../commands/failureText';

export const SCAN_CANCELLED = 'SCAN_CANCELLED';

export type ScanWork<T> = (scanId: string, isStale: () => boolean) => Promise<T>;

export interface ScanRunnerDeps {
  newId: () => string;
  cancel: (scanId: string) => Promise<unknown>;
  onCompleted?: (kind: string) => void;
}

export class ScanRunner<T> {
  readonly scanning: Signal<boolean> = signal(false);
  readonly result: Signal<T | null> = signal<T | null>(null);
  readonly error: Signal<string | null> = signal<string | null>(null);
  readonly elapsedMs: Signal<number> = signal(0);
  private current: string | null = null;
  private ticker: ReturnType<typeof setInterval> | null = null;

  constructor(
    readonly kind: string | null,
    private readonly deps: ScanRunnerDeps = { newId: newScanId, cancel: cancelScan },
  ) {}

  run(work: ScanWork<T>, onDone?: (value: T) => void): Promise<void> {
    this.cancel();
    const scanId = this.deps.newId();
    this.current = scanId;
    const isStale = () => this.current !== scanId;
    this.scanning.value = true;
    this.error.value = null;
    this.startTicker();
    return work(scanId, isStale).then(
      (value) => {
        if (isStale()) return;
        this.finish();
        this.result.value = value;
        if (this.kind) this.deps.onCompleted?.(this.kind);
        onDone?.(value);
      },
      (failure) => {
        if (isStale()) return;
        this.finish();
        const message = failureText(failure);
        if (!message.includes(SCAN_CANCELLED)) this.error.value = message;
      },
    );
  }

  // Leaves the scanning state at once; the back end's later "cancelled" answer is dropped as stale.
  cancel(): void {
    const running = this.current;
    if (running === null) return;
    this.finish();
    this.deps.cancel(running).catch(() => {});
  }

  setResult(value: T | null): void {
    this.result.value = value;
  }

  private startTicker(): void {
    const started = Date.now();
    this.elapsedMs.value = 0;
    if (typeof setInterval === 'undefined') return;
    this.ticker = setInterval(() => (this.elapsedMs.value = Date.now() - started), 250);
  }

  private finish(): void {
    this.current = null;
    this.scanning.value = false;
    if (this.ticker !== null) clearInterval(this.ticker);
    this.ticker = null;
  }
}
