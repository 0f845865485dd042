// The opt-in usage report: every completed scan feeds the badge rules, and only when the user
// switched the report on does one small record {event, scan, version, lang} leave the page.
// Nothing about files, sizes or paths is ever sent, and nothing is retried or queued.

import { invoke } from '../shell/bridge';
import { currentLanguage } from '../i18n/i18n';
import { readStored, safeLocalStorage, writeStored } from '../storage';
import { badgeTracker } from '../../badges/badgeTracker';

export const TELEMETRY_KEY = 'jvq.telemetry';
// The maker's web service; the page's content security policy allows exactly this origin.
export const WEB_SERVICE_BASE = 'https://brisklane.app';
export const TELEMETRY_PATH = '/api/telemetry';

// What a completed scan hands to the badge rules, never to the web service.
export interface ScanExtra {
  result?: unknown;
  secs?: number;
}

export interface UsageData {
  scan?: string;
}

export interface UsageReportDeps {
  storage: () => Storage | null;
  appVersion: () => Promise<unknown>;
  send: (url: string, init: RequestInit) => Promise<unknown>;
  language: () => string;
  scanBadgeRule: (kind: string, extra: ScanExtra) => void;
}

export type ReportUsage = (event: string, data: UsageData, extra?: ScanExtra) => Promise<void>;

export function usageReportEnabledIn(storage: Storage | null): boolean {
  return readStored(storage, TELEMETRY_KEY) === 'on';
}

export function setUsageReportEnabledIn(storage: Storage | null, on: boolean): void {
  if (on) {
    writeStored(storage, TELEMETRY_KEY, 'on');
    return;
  }
  try {
    storage?.removeItem(TELEMETRY_KEY);
  } catch {
    // refused storage keeps whatever it had; reading it back still answers "off" unless "on"
  }
}

export function makeUsageReporter(deps: UsageReportDeps): ReportUsage {
  // The version cannot change while the page lives, so the shell is asked once.
  let version: Promise<string> | null = null;
  const versionOnce = () =>
    (version ??= deps.appVersion().then(
      (answer) => (typeof answer === 'string' && answer !== '' ? answer : 'unknown'),
      () => 'unknown',
    ));

  return async (event, data, extra = {}) => {
    if (event === 'scan_completed' && typeof data.scan === 'string') {
      try {
        deps.scanBadgeRule(data.scan, extra);
      } catch {
        // a badge that cannot be counted must not disturb the scan that earned it
      }
    }
    if (!usageReportEnabledIn(deps.storage())) return;
    try {
      const record = { event, scan: data.scan, version: await versionOnce(), lang: deps.language() || 'en' };
      await deps.send(`${WEB_SERVICE_BASE}${TELEMETRY_PATH}`, {
        method: 'POST',
        // The answer is never read, so no cross-origin permission is asked for, and the
        // request may finish after the page has gone.
        mode: 'no-cors',
        keepalive: true,
        headers: { 'Content-Type': 'text/plain' },
        body: JSON.stringify(record),
      });
    } catch {
      // offline or refused: the report is simply not filed
    }
  };
}

// The page's one reporter: it owns the remembered application version.
export const reportUsage: ReportUsage = makeUsageReporter({
  storage: safeLocalStorage,
  appVersion: () => invoke('shell:app_version'),
  send: (url, init) => fetch(url, init),
  language: () => currentLanguage.value,
  scanBadgeRule: (kind, extra) => void badgeTracker.onScanCompleted(kind, extra.result, extra.secs),
});

export const usageReportEnabled = (): boolean => usageReportEnabledIn(safeLocalStorage());
export const setUsageReportEnabled = (on: boolean): void => setUsageReportEnabledIn(safeLocalStorage(), on);
