// Keeps the page's history store in step with the back end: pushes the recording settings when
// they change and pulls new samples page by page. The main window runs it for its whole life.

import { getMonitorHistory, setMonitorHistory } from '../shared/commands/wrappers';
import { readStored, safeLocalStorage, writeStored } from '../shared/storage';
import {
  addSnapshot,
  CURSOR_KEY,
  historyEnabled,
  type HistorySample,
  mergeHourly,
  readBuckets,
  retentionDays,
  saveBuckets,
  SETTINGS_EVENT,
  UPDATED_EVENT,
} from './monitorHistory';

export const PAGE_SIZE = 250;
export const PULL_INTERVAL_MS = 30_000;

export interface HistorySyncDeps {
  storage: Storage | null;
  setHistory: (enabled: boolean, days: number) => Promise<unknown>;
  getHistory: (after: number) => Promise<unknown>;
  now: () => number;
  events: EventTarget; // the window: settings and updates travel as its events
  yieldToPage: () => Promise<void>;
}

type Reason = 'start' | 'timer' | 'visibility' | 'settings';

export class HistorySync {
  private running = false;
  private again = false;
  private stopped = false;
  private pushedKey: string | null = null;

  constructor(private readonly deps: HistorySyncDeps) {}

  // A pass asked for while one runs is dropped, except one asked for by a settings change,
  // which runs once more afterwards. Resolves when the passes it started have ended.
  async request(reason: Reason): Promise<void> {
    if (this.stopped) return;
    if (this.running) {
      if (reason === 'settings') this.again = true;
      return;
    }
    this.running = true;
    try {
      do {
        this.again = false;
        await this.pass().catch(() => {});
      } while (this.again && !this.stopped);
    } finally {
      this.running = false;
    }
  }

  stop(): void {
    this.stopped = true;
  }

  private async pass(): Promise<void> {
    const { storage, now } = this.deps;
    const enabled = historyEnabled(storage);
    const days = retentionDays(storage);
    const key = `${enabled}:${days}`;
    if (key !== this.pushedKey) {
      await this.deps.setHistory(enabled, days);
      this.pushedKey = key;
    }
    let buckets = readBuckets(storage, now(), days);
    const stored = Number(readStored(storage, CURSOR_KEY));
    let cursor = buckets.length > 0 ? buckets[buckets.length - 1].time + 299_999 : -1;
    if (readStored(storage, CURSOR_KEY) !== null && Number.isSafeInteger(stored)) cursor = stored;

    let changed = false;
    for (;;) {
      const page = await this.deps.getHistory(cursor);
      if (!Array.isArray(page) || this.stopped) break;
      const samples = page as HistorySample[];
      for (const sample of samples) {
        buckets = addSnapshot(buckets, sample.snapshot, sample.time, days);
        cursor = sample.time;
      }
      if (samples.length > 0) {
        mergeHourly(storage, samples, now(), days);
        saveBuckets(storage, buckets, now());
        writeStored(storage, CURSOR_KEY, String(cursor));
        changed = true;
      }
      if (samples.length < PAGE_SIZE || this.stopped || this.again) break;
      await this.deps.yieldToPage();
    }
    if (changed) this.deps.events.dispatchEvent(new Event(UPDATED_EVENT));
  }
}

// Runs passes at start, every 30 s, on each visibility change and on every settings change;
// the returned function stops them.
export function startHistorySync(deps: HistorySyncDeps, doc: Document = document): () => void {
  const sync = new HistorySync(deps);
  const onSettings = () => void sync.request('settings');
  const onVisibility = () => void sync.request('visibility');
  deps.events.addEventListener(SETTINGS_EVENT, onSettings);
  doc.addEventListener('visibilitychange', onVisibility);
  const timer = setInterval(() => void sync.request('timer'), PULL_INTERVAL_MS);
  void sync.request('start');
  return () => {
    sync.stop();
    clearInterval(timer);
    deps.events.removeEventListener(SETTINGS_EVENT, onSettings);
    doc.removeEventListener('visibilitychange', onVisibility);
  };
}

// The main window's sync: this page's storage, the back end's commands and the window's events.
export const startMonitorHistorySync = (): (() => void) =>
  startHistorySync({
    storage: safeLocalStorage(),
    setHistory: setMonitorHistory,
    getHistory: getMonitorHistory,
    now: Date.now,
    events: window,
    yieldToPage: () => new Promise((resolve) => setTimeout(resolve, 0)),
  });
