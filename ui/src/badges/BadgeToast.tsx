// A small note in the window's corner for each newly earned badge, wherever the user is.

import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../shared/i18n/i18n';
import { BadgeArt } from './BadgeArt';
import { badgeById } from './badgeCatalog';
import { badgeName } from './badgeTexts';
import { BADGE_EARNED_EVENT } from './badgeTracker';

export const TOAST_MS = 4_000;

export function BadgeToast() {
  const [shown, setShown] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => {
    const earned = (event: Event) => {
      const id = (event as CustomEvent).detail;
      if (typeof id !== 'number' || !badgeById(id)) return;
      clearTimeout(timer.current);
      setShown(id);
      timer.current = setTimeout(() => setShown(null), TOAST_MS);
    };
    window.addEventListener(BADGE_EARNED_EVENT, earned);
    return () => {
      window.removeEventListener(BADGE_EARNED_EVENT, earned);
      clearTimeout(timer.current);
    };
  }, []);
  const badge = shown !== null ? badgeById(shown) : undefined;
  if (!badge) return null;
  return (
    <div class="badge-toast" role="status" data-testid="badge-toast">
      <BadgeArt id={badge.id} earned size={48} />
      <div>
        <div class="badge-toast-title">{t('badges.toast', 'Badge earned')}</div>
        <div class="badge-toast-name">{badgeName(badge)}</div>
      </div>
    </div>
  );
}
