// Developer mode: destructive views show a diff preview instead of a plain confirmation. The
// flag lives in local storage as "1" or "0" and is written at every start, so its absence
// tells the shell that the page has never run on this machine. Every instance of the hook
// follows the others through one window event.

import { useEffect, useState } from 'preact/hooks';
import { readStored, safeLocalStorage, writeStored } from '../storage';

export const DEVELOPER_MODE_KEY = 'jvq.developerMode';
export const DEVELOPER_MODE_CHANGED_EVENT = 'jvq:developerModeChanged';

export const storedDeveloperMode = (storage: Storage | null): boolean => readStored(storage, DEVELOPER_MODE_KEY) === '1';

export interface DeveloperMode {
  enabled: boolean;
  setEnabled: (on: boolean) => void;
  showIntro: boolean; // set whenever the mode turns on, until dismissed
  dismissIntro: () => void;
}

export function useDeveloperMode(): DeveloperMode {
  const [enabled, setEnabledState] = useState(() => storedDeveloperMode(safeLocalStorage()));
  const [showIntro, setShowIntro] = useState(false);

  useEffect(() => {
    writeStored(safeLocalStorage(), DEVELOPER_MODE_KEY, enabled ? '1' : '0');
  }, [enabled]);

  useEffect(() => {
    const follow = (event: Event) => {
      const on = (event as CustomEvent<unknown>).detail;
      if (typeof on !== 'boolean') return;
      setEnabledState(on);
      if (on) setShowIntro(true);
    };
    window.addEventListener(DEVELOPER_MODE_CHANGED_EVENT, follow);
    return () => window.removeEventListener(DEVELOPER_MODE_CHANGED_EVENT, follow);
  }, []);

  // The event reaches this instance too, which sets the state and the intro.
  const setEnabled = (on: boolean) => window.dispatchEvent(new CustomEvent(DEVELOPER_MODE_CHANGED_EVENT, { detail: on }));

  return { enabled, setEnabled, showIntro, dismissIntro: () => setShowIntro(false) };
}
