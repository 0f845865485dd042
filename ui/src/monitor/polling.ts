// The System Monitor's two loops. The snapshot loop runs one call at a time on a fixed period; a
// tick that lands during a call asks for exactly one more call afterwards, so a slow back end is
// never asked twice at once and never skipped for a whole period. The side loop waits for a
// whole batch to settle before it schedules the next one.

export interface Timers {
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

export const browserTimers: Timers = {
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// Calls `fetch` at once and every `periodMs`; the returned function stops the loop.
export function startSnapshotLoop(fetch: () => Promise<void>, periodMs: number, timers: Timers = browserTimers): () => void {
  let running = false;
  let again = false;
  let stopped = false;
  const tick = async () => {
    if (stopped) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    do {
      again = false;
      await fetch().catch(() => {});
    } while (again && !stopped);
    running = false;
  };
  void tick();
  const timer = timers.setInterval(() => void tick(), periodMs);
  return () => {
    stopped = true;
    timers.clearInterval(timer);
  };
}

// Runs `batch` at once and again `pauseMs` after each batch settled.
export function startSideLoop(batch: () => Promise<unknown>, pauseMs: number, timers: Timers = browserTimers): () => void {
  let stopped = false;
  let timer: unknown;
  const run = async () => {
    await batch().catch(() => {});
    if (!stopped) timer = timers.setTimeout(() => void run(), pauseMs);
  };
  void run();
  return () => {
    stopped = true;
    timers.clearTimeout(timer);
  };
}
