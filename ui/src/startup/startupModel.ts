// The Background Items view's records, the Login Items it remembers for the page's life, and
// how items are counted and grouped.

import { signal } from '@preact/signals';

export interface StartupItem {
  label: string;
  path: string;
  kind: 'agent' | 'daemon';
  scope: string;
  enabled: boolean;
  toggleable: boolean;
}

export interface PersistenceFinding {
  label: string;
  path: string;
  program: string | null;
  severity: 'suspicious' | 'review';
  reasons: string[];
}

export interface LoginItem {
  name: string;
  developer: string | null;
  kind: string;
  enabled: boolean;
  path: string | null;
  icon_png: string | null;
}

// The back end's answer when the user declines the system's approval prompt.
export const LOGIN_ITEMS_DECLINED = 'LOGIN_ITEMS_DECLINED';

// Reading Login Items makes the system ask for approval every time, so the page keeps the last
// list and the choice to show them until it reloads, across leaving and re-entering the view.
export const loginMemory = {
  shown: signal(false),
  items: signal<LoginItem[] | null>(null),
};

export function findingsByPath(findings: readonly PersistenceFinding[]): Map<string, PersistenceFinding> {
  return new Map(findings.map((finding) => [finding.path, finding]));
}

// Hands the findings of a scan the list does not wait for to `show`, by path; a failed scan
// shows none.
export function showFindingsLater(scan: Promise<unknown>, show: (found: Map<string, PersistenceFinding>) => void): void {
  scan.then(
    (found) => show(findingsByPath(found as PersistenceFinding[])),
    () => show(new Map()),
  );
}

export function counts(items: readonly StartupItem[], logins: readonly LoginItem[]): { total: number; enabled: number } {
  return {
    total: items.length + logins.length,
    enabled: items.filter((i) => i.enabled).length + logins.filter((l) => l.enabled).length,
  };
}

export function scopeLabel(item: StartupItem): { key: string; def: string } {
  const user = item.scope === 'user';
  if (item.kind === 'agent')
    return user ? { key: 'startup.scopeUserAgent', def: 'User Agent' } : { key: 'startup.scopeSystemAgent', def: 'System Agent' };
  return user ? { key: 'startup.scopeUserDaemon', def: 'User Daemon' } : { key: 'startup.scopeSystemDaemon', def: 'System Daemon' };
}
