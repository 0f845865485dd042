// The layer every page calls the back end through: one invoke that turns failures into the
// user's language, the disk-change announcement, scan identifiers, dialogs, the clipboard and
// the back end's events.

import { invoke, listen, openDialog, type Args, type CallOptions, type Unlisten } from '../shell/bridge';
import { translateBackendMessage, translateProgressLabel } from './translate';

export async function invokeCommand<T = unknown>(name: string, args: Args = {}, options?: CallOptions): Promise<T> {
  try {
    return (await invoke(name, args, options)) as T;
  } catch (failure) {
    throw translateBackendMessage(failure);
  }
}

export const DISK_CHANGED_EVENT = 'brisklane:disk-changed';
export const LOW_DISK_THRESHOLD_CHANGED_EVENT = 'jvq:low-disk-threshold-changed';
export const PROTECTED_PATHS_CHANGED_EVENT = 'jvq:protected-paths-changed';

// Counts announcements since the page loaded; views compare it to know they are stale.
let diskChanges = 0;

export const diskChangeCount = (): number => diskChanges;

export function announceDiskChange(): void {
  diskChanges += 1;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(DISK_CHANGED_EVENT));
}

// A destructive call announces on failure too: part of the work may already be done.
export async function withDiskChange<T>(promise: Promise<T>, announce = true): Promise<T> {
  try {
    const value = await promise;
    if (announce) announceDiskChange();
    return value;
  } catch (failure) {
    if (announce) announceDiskChange();
    throw failure;
  }
}

export function newScanId(): string {
  const uuid = globalThis.crypto?.randomUUID;
  if (typeof uuid === 'function') return uuid.call(globalThis.crypto);
  return `scan-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

export async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // permission refused or no focus: fall through to the selection copy
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  Object.assign(area.style, { position: 'fixed', top: '0', left: '0', opacity: '0' });
  document.body.appendChild(area);
  try {
    area.select();
    document.execCommand('copy');
  } catch {
    // nothing more can be done; copying is a convenience
  } finally {
    area.remove();
  }
}

async function pickOne(directory: boolean): Promise<string | null> {
  const answer = await openDialog({ directory, multiple: false });
  if (typeof answer === 'string') return answer;
  if (Array.isArray(answer) && answer.length === 1 && typeof answer[0] === 'string') return answer[0];
  return null;
}

export const pickFolder = () => pickOne(true);
export const pickFile = () => pickOne(false);

export const onDuplicatesProgress = (cb: (payload: unknown) => void): Unlisten =>
  listen('dup://progress', (p) => cb(translateProgressLabel(p)));
export const onInsightsProgress = (cb: (payload: unknown) => void): Unlisten =>
  listen('insights://progress', (p) => cb(translateProgressLabel(p)));
export const onSimilarProgress = (cb: (payload: unknown) => void): Unlisten =>
  listen('similar://progress', (p) => cb(translateProgressLabel(p)));
export const onLargeFilesProgress = (cb: (payload: unknown) => void): Unlisten => listen('large://progress', cb);
export const onSmartCareProgress = (cb: (payload: unknown) => void): Unlisten => listen('smart-care://progress', cb);
export const onMenubarNavigate = (cb: (view: unknown) => void): Unlisten => listen('menubar://navigate', cb);
export const onMenubarRunSmartCare = (cb: () => void): Unlisten => listen('menubar://run-smart-care', () => cb());
