// When the first-run wizard opens by itself, and the keys its outcome leaves behind.

import { readStored, writeStored } from '../shared/storage';

export const ONBOARDED_KEY = 'jvq.onboarded';
export const FDA_SKIPPED_KEY = 'jvq.fda.skipped';

// `developerModeStoredAtLoad` must be read before anything writes the developer-mode key, which
// every start does: its absence is what marks the page's very first start on this machine.
export function opensFirstRunWizard(storage: Storage | null, developerModeStoredAtLoad: boolean): boolean {
  return !developerModeStoredAtLoad && readStored(storage, ONBOARDED_KEY) !== 'true' && readStored(storage, FDA_SKIPPED_KEY) !== 'true';
}

export const markOnboarded = (storage: Storage | null) => writeStored(storage, ONBOARDED_KEY, 'true');
export const markFdaSkipped = (storage: Storage | null) => writeStored(storage, FDA_SKIPPED_KEY, 'true');

export function forgetFdaSkipped(storage: Storage | null): void {
  try {
    storage?.removeItem(FDA_SKIPPED_KEY);
  } catch {
    // storage refused: the key simply stays, which only keeps the wizard from reopening
  }
}
