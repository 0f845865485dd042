// When the window offers a picture of the space a cleanup freed: after a large one (5 GB by
// the disk's own readings), at most until the user waved it away twice or turned it off.

import { readStored, safeLocalStorage, storedRecord, writeStored } from '../storage';

export const SHARE_RESULT_KEY = 'jvq.shareResult';
export const SHARE_MIN_FREED_BYTES = 5_000_000_000;
const MAX_DISMISSALS = 2;

export interface ShareResultState {
  dismissals: number;
  off: boolean;
}

export function parseShareResultState(text: string | null): ShareResultState {
  const defaults = { dismissals: 0, off: false };
  const stored = storedRecord(text);
  if (!stored) return defaults;
  return {
    dismissals: typeof stored.dismissals === 'number' && Number.isInteger(stored.dismissals) && stored.dismissals >= 0 ? stored.dismissals : 0,
    off: stored.off === true,
  };
}

export const shareQualifies = (state: ShareResultState, freedBytes: number): boolean =>
  !state.off && state.dismissals < MAX_DISMISSALS && freedBytes >= SHARE_MIN_FREED_BYTES;

export const readShareResultState = (storage = safeLocalStorage()): ShareResultState =>
  parseShareResultState(readStored(storage, SHARE_RESULT_KEY));

export function changeShareResultState(change: (state: ShareResultState) => ShareResultState, storage = safeLocalStorage()): void {
  writeStored(storage, SHARE_RESULT_KEY, JSON.stringify(change(readShareResultState(storage))));
}

// The lowest free space seen is the "before"; the latest reading is the "after".
export interface DiskWatch {
  baseline: number | null;
  latest: { available: number; total: number } | null;
}

export function noteReading(watch: DiskWatch, reading: { available: number; total: number } | null): DiskWatch {
  if (!reading) return watch;
  return { baseline: watch.baseline === null ? reading.available : Math.min(watch.baseline, reading.available), latest: reading };
}
