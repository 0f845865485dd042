// The brief logo screen over the window's first paint. It shows once per browser session, and
// never for a page driven by automation, whose screenshots and clicks it would only get in the way
// of, unless a test asks for it on purpose.

import { useEffect, useState } from 'preact/hooks';
import { t } from '../shared/i18n/i18n';
import { readStored, writeStored } from '../shared/storage';
import { Icon } from '../shared/theme/icons';

export const SPLASH_SHOWN_KEY = 'jvq.splashShown';
export const SPLASH_EXIT_MS = 780;
export const SPLASH_REMOVE_MS = 1000;

interface SplashWindow {
  navigator: { webdriver?: boolean };
  sessionStorage?: Storage;
  __BL_FORCE_SPLASH__?: unknown;
}

function sessionStore(win: SplashWindow): Storage | null {
  try {
    return win.sessionStorage ?? null;
  } catch {
    return null; // storage refused outright reads as never shown
  }
}

// Decided once per page load, before the first render; deciding to show marks the session.
export function decideLaunchSplash(win: SplashWindow): boolean {
  if (win.navigator.webdriver === true && !win.__BL_FORCE_SPLASH__) return false;
  const session = sessionStore(win);
  if (readStored(session, SPLASH_SHOWN_KEY) !== null) return false;
  writeStored(session, SPLASH_SHOWN_KEY, '1');
  return true;
}

export function LaunchSplash() {
  const [phase, setPhase] = useState<'showing' | 'leaving' | 'gone'>('showing');
  useEffect(() => {
    const leave = setTimeout(() => setPhase('leaving'), SPLASH_EXIT_MS);
    const remove = setTimeout(() => setPhase('gone'), SPLASH_REMOVE_MS);
    return () => {
      clearTimeout(leave);
      clearTimeout(remove);
    };
  }, []);
  if (phase === 'gone') return null;
  return (
    <div class={phase === 'leaving' ? 'launch-splash leaving' : 'launch-splash'} role="status" aria-label={t('shell.splashOpening', 'Opening Brisklane')}>
      <Icon name="broom" size={96} class="launch-splash-logo" />
      <span class="launch-splash-name">Brisklane</span>
    </div>
  );
}
