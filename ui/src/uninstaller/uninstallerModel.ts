// The Uninstaller's records and the rules its lists follow: age texts, the install-date and
// last-used filters, the sort fields, and what the uninstall confirmation says.

import type { SortField } from '../shared/lists/sorting';

export interface InstalledApp {
  path: string;
  name: string;
  bundle_id: string;
  version: string | null;
  icon_png?: string | null;
  app_size: number;
  modified: number | null;
  age_days: number;
  last_used: number | null;
  days_since_used: number | null;
}

export interface PkgReceipt {
  id: string;
  version: string | null;
}

export interface OrphanedLeftover {
  path: string;
  name: string;
  bundle_id: string;
  size: number;
  location: string;
}

// One leftover of the review: what the identifier found starts ticked, what only the app's name
// found does not, since another program's folder can carry the same name.
export interface AppLeftover {
  path: string;
  matched_by: 'identifier' | 'name';
  selected: boolean;
}

export interface AppInspection {
  app: InstalledApp;
  protected: boolean;
  leftovers: string[];
  leftovers_bytes: number;
  receipts: PkgReceipt[];
}

export type AgeText = { key: string; def: string; params: Record<string, number> };

// How long ago, in the words of the list: recently, days, months, years and months.
export function ageText(days: number): AgeText {
  if (days <= 0) return { key: 'uninstaller.ageRecently', def: 'recently', params: {} };
  if (days < 30) return { key: 'uninstaller.ageDays', def: '{{count}}d ago', params: { count: days } };
  if (days < 365) return { key: 'uninstaller.ageMonths', def: '{{count}} mo ago', params: { count: Math.round(days / 30) } };
  const years = Math.floor(days / 365);
  const months = Math.round((days % 365) / 30);
  if (months > 0) return { key: 'uninstaller.ageYearsMonths', def: '{{years}} yr {{months}} mo ago', params: { years, months } };
  return { key: 'uninstaller.ageYears', def: '{{count}} yr ago', params: { count: years } };
}

export type Dimension = 'installed' | 'unused';

export interface Preset {
  days: number;
  key: string;
  def: string;
}

export const presets: Readonly<Record<Dimension, readonly Preset[]>> = {
  installed: [
    { days: 0, key: 'uninstaller.presetAny', def: 'Any' },
    { days: 180, key: 'uninstaller.preset6mo', def: '6 months+' },
    { days: 365, key: 'uninstaller.preset1yr', def: '1 year+' },
    { days: 730, key: 'uninstaller.preset2yr', def: '2 years+' },
  ],
  unused: [
    { days: 0, key: 'uninstaller.presetAny', def: 'Any' },
    { days: 90, key: 'uninstaller.preset3mo', def: '3 months+' },
    { days: 180, key: 'uninstaller.preset6mo', def: '6 months+' },
    { days: 365, key: 'uninstaller.preset1yr', def: '1 year+' },
  ],
};

// The minimum a dimension starts with when chosen.
export const dimensionStart: Readonly<Record<Dimension, number>> = { installed: 0, unused: 90 };

export function passesFilter(app: InstalledApp, dimension: Dimension, minDays: number): boolean {
  if (minDays <= 0) return true;
  if (dimension === 'installed') return app.age_days >= minDays;
  return app.days_since_used !== null && app.days_since_used >= minDays;
}

// Apps the last-used filter hides because macOS never recorded an opening.
export function unknownUsageCount(apps: readonly InstalledApp[], dimension: Dimension, minDays: number): number {
  if (dimension !== 'unused' || minDays <= 0) return 0;
  return apps.filter((app) => app.days_since_used === null).length;
}

export const appSortFields = (labels: { name: string; size: string; age: string }): SortField<InstalledApp>[] => [
  { key: 'name', label: labels.name, get: (a) => a.name, defaultDir: 'asc' },
  { key: 'size', label: labels.size, get: (a) => a.app_size, defaultDir: 'desc' },
  { key: 'age', label: labels.age, get: (a) => a.age_days, defaultDir: 'desc' },
];

export const appFilterText = (app: InstalledApp) => `${app.name} ${app.bundle_id}`;

export const leftoverSortFields = (labels: { size: string; name: string; location: string }): SortField<OrphanedLeftover>[] => [
  { key: 'size', label: labels.size, get: (o) => o.size, defaultDir: 'desc' },
  { key: 'name', label: labels.name, get: (o) => o.name, defaultDir: 'asc' },
  { key: 'location', label: labels.location, get: (o) => o.location, defaultDir: 'asc' },
];

export const leftoverFilterText = (o: OrphanedLeftover) => `${o.name} ${o.bundle_id} ${o.location}`;

// Leftovers in the system-wide Library, which the review marks and the confirmation warns about.
export const isSystemPath = (path: string) => path.startsWith('/Library/');

// The selected leftovers' paths in list order.
export const chosenLeftovers = (leftovers: readonly AppLeftover[], selected: Readonly<Record<string, boolean>>) =>
  leftovers.map((leftover) => leftover.path).filter((path) => selected[path]);

// The ticks the review starts with, as the back end chose them.
export const initialSelection = (leftovers: readonly AppLeftover[]): Record<string, boolean> =>
  Object.fromEntries(leftovers.map((leftover) => [leftover.path, leftover.selected]));

export function triState(count: number, total: number): 'none' | 'some' | 'all' {
  if (total > 0 && count === total) return 'all';
  return count > 0 ? 'some' : 'none';
}

// Whether a dropped path names an application bundle ("Foo.APP/" counts).
export const isAppPath = (path: string) => path.toLowerCase().replace(/\/$/, '').endsWith('.app');
