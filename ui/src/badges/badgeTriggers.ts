// The badges the main window earns by itself: a view opened, the map switched to the
// sunburst, a deep drill-down, time spent in System Monitor or on a map result, the language,
// onboarding and notifications; plus the periodic check-in with the web service.

import { useEffect, useRef } from 'preact/hooks';
import { invokeCommand } from '../shared/commands/invoke';
import { readStored, safeLocalStorage } from '../shared/storage';
import { badgeTracker, type BadgeTracker } from './badgeTracker';

export const SYNC_EVERY_MS = 6 * 60 * 60 * 1000;
export const MONITOR_WATCH_MS = 600_000;
export const MAP_BROWSE_MS = 300_000;
const DEEP_DIVE_STACK = 4;
const ONBOARDED_KEY = 'jvq.onboarded';

export interface BadgeTriggerInputs {
  view: string;
  language: string;
  mapStyle: string;
  stackLength: number;
  hasMapResult: boolean;
}

export interface BadgeTriggerDeps {
  tracker: BadgeTracker;
  notificationStatus: () => Promise<unknown>;
  storage: () => Storage | null;
}

const pageDeps: BadgeTriggerDeps = {
  tracker: badgeTracker,
  notificationStatus: () => invokeCommand('get_notification_permission_status'),
  storage: safeLocalStorage,
};

export function useBadgeTriggers({ view, language, mapStyle, stackLength, hasMapResult }: BadgeTriggerInputs, deps: BadgeTriggerDeps = pageDeps): void {
  const { tracker } = deps;

  useEffect(() => {
    void tracker.syncBadges();
    const timer = setInterval(() => void tracker.syncBadges(), SYNC_EVERY_MS);
    return () => clearInterval(timer);
  }, []);

  const firstLanguage = useRef(true);
  useEffect(() => {
    const atStart = firstLanguage.current;
    firstLanguage.current = false;
    if (!atStart || !language.startsWith('en')) void tracker.awardBadge(3);
  }, [language]);

  // Onboarding and notifications can be done at any time, so a view change looks again, but only
  // until each badge is earned: from then on it is neither read nor asked for.
  const earned = useRef({ onboarded: false, notifications: false });
  useEffect(() => {
    void tracker.onViewOpened(view);
    if (!earned.current.onboarded && readStored(deps.storage(), ONBOARDED_KEY) !== null) {
      earned.current.onboarded = true;
      void tracker.awardBadge(2);
    }
    if (!earned.current.notifications)
      deps.notificationStatus().then(
        (status) => {
          if (status !== 'granted' || earned.current.notifications) return;
          earned.current.notifications = true;
          void tracker.awardBadge(5);
        },
        () => {},
      );
    if (view !== 'monitor') return;
    const timer = setTimeout(() => void tracker.awardBadge(26), MONITOR_WATCH_MS);
    return () => clearTimeout(timer);
  }, [view]);

  useEffect(() => {
    if (mapStyle === 'sunburst') void tracker.awardBadge(4);
  }, [mapStyle]);

  useEffect(() => {
    if (stackLength >= DEEP_DIVE_STACK) void tracker.awardBadge(6);
  }, [stackLength]);

  const browsingMap = view === 'treemap' && hasMapResult;
  useEffect(() => {
    if (!browsingMap) return;
    const timer = setTimeout(() => void tracker.awardBadge(31), MAP_BROWSE_MS);
    return () => clearTimeout(timer);
  }, [browsingMap]);
}
