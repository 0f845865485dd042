// The low-disk alert threshold the page keeps and pushes to the back end at start.

import { getLowDiskThreshold, setLowDiskThreshold } from '../shared/commands/wrappers';
import { safeLocalStorage } from '../shared/storage';

export const LOW_DISK_KEY = 'jvq.lowDiskThreshold';

// A stored value outside 1..95 (or not a number at all) falls back to the default 10.
export function storedLowDiskThreshold(text: string | null): number {
  const value = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(value) && value >= 1 && value <= 95 ? value : 10;
}

export function pushLowDiskThreshold(): void {
  const percent = storedLowDiskThreshold(safeLocalStorage()?.getItem(LOW_DISK_KEY) ?? null);
  setLowDiskThreshold(percent).catch(() => getLowDiskThreshold().catch(() => {}));
}
