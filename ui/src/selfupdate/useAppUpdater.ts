// The application's own update as the main window sees it: checks (at start, every four hours
// and on request), the offer, the download with its progress, and the relaunch. Started once by
// the app shell; outside the desktop shell it never checks.

import { useEffect, useRef, useState } from 'preact/hooks';
import { failureText } from '../shared/commands/failureText';
import { t } from '../shared/i18n/i18n';
import { inDesktopShell } from '../shared/shell/bridge';
import { readStored, safeLocalStorage } from '../shared/storage';
import type { DownloadEvent, Update } from './shellUpdater';

export type UpdatePhase = 'idle' | 'checking' | 'up-to-date' | 'available' | 'downloading' | 'restarting';

export const CHECK_TIMEOUT_MS = 20_000;
export const AUTO_CHECK_INTERVAL_MS = 240 * 60 * 1000;
export const INSTALL_TIMEOUT_MS = 1_200_000;
export const UP_TO_DATE_MS = 2_500;
export const AUTO_CHECK_KEY = 'updates.autoCheck';

export interface AppUpdater {
  phase: UpdatePhase;
  version: string | null;
  notes: string | null;
  progress: number | null;
  error: string | null;
  checkForUpdates(options?: { silent?: boolean }): Promise<void>;
  install(): Promise<void>;
  dismiss(): void;
}

export interface UpdaterDeps {
  inShell(): boolean;
  online(): boolean;
  loadUpdater(): Promise<{ check(options: { timeout?: number }): Promise<Update | null> }>;
  loadProcess(): Promise<{ relaunch(): Promise<void> }>;
  storage(): Storage | null;
}

export const defaultUpdaterDeps: UpdaterDeps = {
  inShell: inDesktopShell,
  // A navigator that does not say it is offline counts as online.
  online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
  loadUpdater: () => import('./shellUpdater'),
  loadProcess: () => import('./shellProcess'),
  storage: safeLocalStorage,
};

export const autoChecksOn = (storage: Storage | null) => readStored(storage, AUTO_CHECK_KEY) !== 'off';

const offlineText = () => t('common.offline', 'You’re offline. Connect to the internet and try again — scanning and cleaning keep working offline.');

export function useAppUpdater(deps: UpdaterDeps = defaultUpdaterDeps): AppUpdater {
  const [phase, setPhaseState] = useState<UpdatePhase>('idle');
  const [version, setVersion] = useState<string | null>(null);
  const [notes, setNotes] = useState<string | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const phaseRef = useRef<UpdatePhase>('idle');
  const update = useRef<Update | null>(null);
  const idleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setPhase = (next: UpdatePhase) => {
    phaseRef.current = next;
    setPhaseState(next);
  };
  const cancelIdleTimer = () => {
    if (idleTimer.current !== null) clearTimeout(idleTimer.current);
    idleTimer.current = null;
  };

  const checkForUpdates = async ({ silent = false }: { silent?: boolean } = {}) => {
    if (!deps.inShell()) return;
    cancelIdleTimer();
    if (!deps.online()) {
      setError(silent ? null : offlineText());
      setPhase('idle');
      return;
    }
    setError(null);
    setPhase('checking');
    try {
      const { check } = await deps.loadUpdater();
      const found = await check({ timeout: CHECK_TIMEOUT_MS });
      if (found) {
        update.current = found;
        setVersion(found.version);
        setNotes(found.body ?? null);
        setPhase('available');
        return;
      }
      if (silent) {
        setPhase('idle');
        return;
      }
      setPhase('up-to-date');
      idleTimer.current = setTimeout(() => {
        idleTimer.current = null;
        setPhase('idle');
      }, UP_TO_DATE_MS);
    } catch (failure) {
      console.debug('Update check failed:', failure);
      if (!silent) setError(deps.online() ? t('update.checkFailed', 'Couldn’t reach the update server. Please try again in a few minutes.') : offlineText());
      setPhase('idle');
    }
  };

  const install = async () => {
    const found = update.current;
    if (!found) return;
    setPhase('downloading');
    setError(null);
    setProgress(null);
    let length = 0;
    let received = 0;
    try {
      await found.downloadAndInstall(
        (event: DownloadEvent) => {
          if (event.event === 'Started') {
            length = event.data.contentLength ?? 0;
            setProgress(length > 0 ? 0 : null);
          } else if (event.event === 'Progress') {
            received += event.data.chunkLength;
            if (length > 0) setProgress(Math.min(100, Math.round((received / length) * 100)));
          } else {
            setProgress(100);
          }
        },
        { timeout: INSTALL_TIMEOUT_MS },
      );
      setPhase('restarting');
      const { relaunch } = await deps.loadProcess();
      await relaunch();
    } catch (failure) {
      setError(failureText(failure));
      setPhase('available');
    }
  };

  const dismiss = () => setPhase('idle');

  useEffect(() => {
    const autoCheck = () => {
      if ((phaseRef.current === 'idle' || phaseRef.current === 'up-to-date') && autoChecksOn(deps.storage())) void checkForUpdates({ silent: true });
    };
    autoCheck();
    const interval = setInterval(autoCheck, AUTO_CHECK_INTERVAL_MS);
    return () => {
      clearInterval(interval);
      cancelIdleTimer();
    };
  }, []);

  return { phase, version, notes, progress, error, checkForUpdates, install, dismiss };
}
