// The browser scan's reports and the selection of their categories. A selection key is the
// report's browser name, a colon and the category id; categories of a browser that runs never
// count, even when they were ticked before it started, and neither does a kept category, which
// the scan shows but the sweep never takes (Firefox's history shares its file with the bookmarks).

import { sumPositive } from '../shared/lists/sorting';

export interface PrivacyCategory {
  id: string;
  label: string;
  size: number;
  paths: string[];
  kept?: string;
}

export interface BrowserPrivacyReport {
  browser: string;
  icon_png?: string;
  running: boolean;
  categories: PrivacyCategory[];
}

export type BrowserSelection = Record<string, boolean>;

export const selectionKey = (report: BrowserPrivacyReport, category: PrivacyCategory): string => `${report.browser}:${category.id}`;

const SHORT_NAMES: Record<string, string> = { safari: 'Safari', chrome: 'Chrome', firefox: 'Firefox' };

export function browserDisplayName(browser: string): string {
  if (Object.hasOwn(SHORT_NAMES, browser)) return SHORT_NAMES[browser];
  return browser.charAt(0).toUpperCase() + browser.slice(1);
}

export const isKept = (category: PrivacyCategory): boolean => typeof category.kept === 'string';

// Every category the sweep takes of the browsers that are not running: what "Select all" covers.
export const sweepableCategories = (reports: readonly BrowserPrivacyReport[]) =>
  reports.filter((r) => !r.running).flatMap((r) => r.categories.filter((c) => !isKept(c)).map((c) => ({ report: r, category: c })));

export const selectedCategories = (reports: readonly BrowserPrivacyReport[], selection: BrowserSelection) =>
  sweepableCategories(reports).filter(({ report, category }) => selection[selectionKey(report, category)] === true);

export interface SweepSummary {
  count: number;
  bytes: number;
  paths: string[];
}

export function sweepSummary(reports: readonly BrowserPrivacyReport[], selection: BrowserSelection): SweepSummary {
  const chosen = selectedCategories(reports, selection);
  return {
    count: chosen.length,
    bytes: sumPositive(chosen, ({ category }) => category.size),
    paths: chosen.flatMap(({ category }) => category.paths),
  };
}

export function selectAllState(reports: readonly BrowserPrivacyReport[], selection: BrowserSelection): 'none' | 'some' | 'all' {
  const total = sweepableCategories(reports).length;
  const chosen = selectedCategories(reports, selection).length;
  if (chosen === 0) return 'none';
  return chosen === total ? 'all' : 'some';
}

export function setAllSweepable(reports: readonly BrowserPrivacyReport[], on: boolean): BrowserSelection {
  const next: BrowserSelection = {};
  for (const { report, category } of sweepableCategories(reports)) next[selectionKey(report, category)] = on;
  return next;
}

// What sweeping every category the sweep takes would free.
export const browserTotal = (report: BrowserPrivacyReport): number => sumPositive(report.categories.filter((c) => !isKept(c)), (c) => c.size);
