// The low-disk alert threshold. The page keeps it and pushes it to the back end at start; the
// back end may clamp it, so what the window shows is always the percent the back end kept.

import { useEffect, useState } from 'preact/hooks';
import { getLowDiskThreshold, setLowDiskThreshold } from '../shared/commands/wrappers';
import { LOW_DISK_THRESHOLD_CHANGED_EVENT } from '../shared/commands/invoke';
import { readStored, safeLocalStorage, writeStored } from '../shared/storage';

export const LOW_DISK_KEY = 'jvq.lowDiskThreshold';

// A stored value outside 1..95 (or not a number at all) falls back to the default 10.
export function storedLowDiskThreshold(text: string | null): number {
  const value = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(value) && value >= 1 && value <= 95 ? value : 10;
}

export const readLowDiskThreshold = (storage: Storage | null = safeLocalStorage()): number =>
  storedLowDiskThreshold(readStored(storage, LOW_DISK_KEY));

export const isPercent = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// An answer that is not a number leaves the shown value alone: showing it would only blank the
// slider and the note.
export async function pushLowDiskThreshold(percent: number, show: (percent: number) => void): Promise<void> {
  const showAnswer = (answer: unknown) => {
    if (isPercent(answer)) show(answer);
  };
  try {
    showAnswer(await setLowDiskThreshold(percent));
  } catch {
    try {
      showAnswer(await getLowDiskThreshold());
    } catch {
      // both calls failed: the stored value stays on show
    }
  }
}

// Every place that changes the threshold announces the stored percent; the window shows it and
// keeps it for the next start.
export function followLowDiskThreshold(win: Window, show: (percent: number) => void, storage = safeLocalStorage()): () => void {
  const onChange = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (!isPercent(detail)) return;
    show(detail);
    writeStored(storage, LOW_DISK_KEY, String(detail));
  };
  win.addEventListener(LOW_DISK_THRESHOLD_CHANGED_EVENT, onChange);
  return () => win.removeEventListener(LOW_DISK_THRESHOLD_CHANGED_EVENT, onChange);
}

// The window's threshold: the stored value at once, then what the back end kept. `change`
// shows and stores a value the user picked before the back end has answered.
export function useLowDiskThreshold(): [number, (percent: number) => void] {
  const [threshold, setThreshold] = useState(() => readLowDiskThreshold());
  useEffect(() => {
    void pushLowDiskThreshold(threshold, setThreshold);
    return followLowDiskThreshold(window, setThreshold);
  }, []);
  const change = (percent: number) => {
    setThreshold(percent);
    writeStored(safeLocalStorage(), LOW_DISK_KEY, String(percent));
  };
  return [threshold, change];
}
