// One reading of the startup disk's space per page, shared by everything that shows it. Calls
// collapse so at most one is in flight; after a disk change the reading is taken at once and
// again 2 s and 8 s later, when the file system has caught up with a Trash move.

import { getDiskUsage } from '../shared/commands/wrappers';
import { DISK_CHANGED_EVENT } from '../shared/commands/invoke';

export interface DiskUsage {
  total: number;
  used: number;
  available: number;
  purgeable: number;
  finder_available: number;
}

type Subscriber = (usage: DiskUsage | null) => void;

export interface DiskUsageDeps {
  fetch: () => Promise<unknown>;
  now: () => number;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  isVisible: () => boolean;
  target: EventTarget | null;
}

const FRESH_MS = 5_000;
const PERIOD_MS = 30_000;
const AFTER_CHANGE_MS = [2_000, 8_000];

const field = (raw: Record<string, unknown>, key: string): number => (typeof raw[key] === 'number' ? (raw[key] as number) : 0);

export function readDiskUsage(value: unknown): DiskUsage | null {
  if (typeof value !== 'object' || value === null) return null;
  const raw = value as Record<string, unknown>;
  return {
    total: field(raw, 'total'),
    used: field(raw, 'used'),
    available: field(raw, 'available'),
    purgeable: field(raw, 'purgeable'),
    finder_available: field(raw, 'finder_available'),
  };
}

export function createDiskUsageStore(deps: DiskUsageDeps) {
  let value: DiskUsage | null = null;
  let fetchedAt = -Infinity;
  let inFlight = false;
  let again = false;
  const subscribers = new Set<Subscriber>();
  let delayed: unknown[] = [];
  let periodic: unknown = null;

  const fresh = () => value !== null && deps.now() - fetchedAt >= 0 && deps.now() - fetchedAt < FRESH_MS;

  const fetchNow = (): void => {
    if (inFlight) {
      again = true;
      return;
    }
    inFlight = true;
    deps.fetch().then(
      (reply) => {
        value = readDiskUsage(reply);
        fetchedAt = deps.now();
        settle();
      },
      () => {
        value = null;
        settle();
      },
    );
  };

  const settle = () => {
    inFlight = false;
    for (const subscriber of [...subscribers]) subscriber(value);
    if (again && subscribers.size > 0) {
      again = false;
      fetchNow();
    }
  };

  const refreshIfStale = () => {
    if (!inFlight && !fresh()) fetchNow();
  };

  const onDiskChanged = () => {
    for (const handle of delayed) deps.clearTimer(handle);
    fetchNow();
    delayed = AFTER_CHANGE_MS.map((ms) => deps.setTimer(fetchNow, ms));
  };

  const start = () => {
    periodic = deps.setTimer(function tick() {
      if (deps.isVisible()) fetchNow();
      periodic = deps.setTimer(tick, PERIOD_MS);
    }, PERIOD_MS);
    deps.target?.addEventListener(DISK_CHANGED_EVENT, onDiskChanged);
    deps.target?.addEventListener('focus', refreshIfStale);
  };

  const stop = () => {
    for (const handle of delayed) deps.clearTimer(handle);
    delayed = [];
    deps.clearTimer(periodic);
    deps.target?.removeEventListener(DISK_CHANGED_EVENT, onDiskChanged);
    deps.target?.removeEventListener('focus', refreshIfStale);
  };

  return {
    subscribe(subscriber: Subscriber): () => void {
      if (subscribers.size === 0) start();
      subscribers.add(subscriber);
      if (fresh()) subscriber(value);
      else if (!inFlight) fetchNow();
      return () => {
        subscribers.delete(subscriber);
        if (subscribers.size === 0) stop();
      };
    },
    refreshIfStale,
  };
}

export const usageBand = (usedPercent: number): number => {
  const index = [30, 80, 90].findIndex((limit) => limit > usedPercent);
  return index === -1 ? 3 : index;
};

export const usedPercent = (usage: DiskUsage): number =>
  usage.total > 0 ? Math.min(100, Math.max(0, (usage.used / usage.total) * 100)) : 0;

export const almostFull = (usage: DiskUsage): boolean => usage.total > 0 && usage.finder_available / usage.total < 0.1;

// The page's one store; window timers and the real command.
export const diskUsageStore = createDiskUsageStore({
  fetch: () => getDiskUsage('/'),
  now: () => Date.now(),
  setTimer: (run, ms) => setTimeout(run, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  isVisible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
  target: typeof window === 'undefined' ? null : window,
});
