// The storage analysis, held by the main window so that it keeps running and keeps its report
// while the user is in other views: the loading flag, the report, the latest progress payload,
// the current scan identifier and when the analysis started. Also the page's one reading of the
// disk breakdown, shared by every mounted Insights view.

import { signal } from '@preact/signals';
import { cancelScan, getDiskBreakdown, getStorageInsights } from '../shared/commands/wrappers';
import { diskChangeCount, newScanId, onInsightsProgress } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { SCAN_CANCELLED } from '../shared/scan/scanRunner';
import { isInsightsProgress, type DiskBreakdown, type InsightsProgress, type StorageInsights } from './insightsModel';

export class InsightsScan {
  readonly loading = signal(false);
  readonly report = signal<StorageInsights | null>(null);
  readonly progress = signal<InsightsProgress | null>(null);
  readonly scanId = signal<string | null>(null);
  readonly startedAt = signal<number | null>(null);
  readonly error = signal<string | null>(null);

  // Resolves true when this analysis's report was stored.
  async analyze(onStart?: () => void): Promise<boolean> {
    const scanId = newScanId();
    this.scanId.value = scanId;
    this.loading.value = true;
    this.error.value = null;
    this.progress.value = null;
    this.startedAt.value = Date.now();
    const unlisten = onInsightsProgress((payload) => {
      if (this.scanId.value === scanId && isInsightsProgress(payload)) this.progress.value = payload;
    });
    onStart?.();
    try {
      const report = (await getStorageInsights(scanId)) as StorageInsights;
      if (this.scanId.value !== scanId) return false;
      this.report.value = report;
      return true;
    } catch (failure) {
      const message = failureText(failure);
      if (!message.includes(SCAN_CANCELLED) && this.scanId.value === scanId) this.error.value = message;
      return false;
    } finally {
      unlisten();
      if (this.scanId.value === scanId) {
        this.scanId.value = null;
        this.loading.value = false;
      }
    }
  }

  cancel(): void {
    const running = this.scanId.value;
    this.scanId.value = null;
    this.loading.value = false;
    this.progress.value = null;
    if (running !== null) cancelScan(running).catch(() => {});
  }
}

// The disk breakdown of the page: fetched one at a time, a request during a fetch asks for one
// more round, and every reader redraws through the signals.
export class DiskBreakdownStore {
  readonly breakdown = signal<DiskBreakdown | null>(null);
  readonly fetching = signal(false);
  readonly error = signal<string | null>(null);
  fetchedAtChange = -1;
  private again = false;

  async refresh(): Promise<void> {
    if (this.fetching.value) {
      this.again = true;
      return;
    }
    this.fetching.value = true;
    this.error.value = null;
    try {
      do {
        this.again = false;
        this.fetchedAtChange = diskChangeCount();
        this.breakdown.value = (await getDiskBreakdown()) as DiskBreakdown;
      } while (this.again);
    } catch (failure) {
      this.error.value = failureText(failure);
    } finally {
      this.fetching.value = false;
    }
  }

  stale(): boolean {
    return this.breakdown.value === null || this.fetchedAtChange !== diskChangeCount();
  }
}

export const diskBreakdownStore = new DiskBreakdownStore();
