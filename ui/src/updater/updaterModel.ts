// The App Updater's records, the update sources the user switched on (kept in local storage), and
// what the view derives from a check: the outdated apps, the rest, and the counts.

import { t } from '../shared/i18n/i18n';
import { readStored, storedRecord, writeStored } from '../shared/storage';
import type { UpdateSource } from '../shared/commands/wrappers';

export interface AppUpdate {
  name: string;
  bundle_id: string;
  path: string;
  icon_png?: string;
  installed_version: string;
  latest_version: string | null;
  source: UpdateSource;
  status: 'outdated' | 'current' | 'unknown';
  target: string;
}

export interface MacosUpdate {
  title: string;
  version: string;
  recommended: boolean;
  restart: boolean;
}

export interface MacosUpdates {
  updates: MacosUpdate[];
  checked: boolean;
}

// What a failed macOS check counts as: nothing found, and not checked.
export const MACOS_NOT_CHECKED: MacosUpdates = { updates: [], checked: false };

export interface Sources {
  homebrew: boolean;
  maker: boolean;
  app_store: boolean;
  macos: boolean;
  github: boolean;
}

export const SOURCES_KEY = 'updater.sources';
export const DEFAULT_SOURCES: Readonly<Sources> = { homebrew: true, maker: true, app_store: true, macos: true, github: false };

// The stored switches laid over the defaults; an unreadable value, or one of another shape,
// gives the defaults. Only boolean values are taken over.
export function readSources(storage: Storage | null): Sources {
  const sources = { ...DEFAULT_SOURCES };
  const stored = storedRecord(readStored(storage, SOURCES_KEY));
  if (!stored) return sources;
  for (const key of Object.keys(DEFAULT_SOURCES) as (keyof Sources)[]) {
    const value = stored[key];
    if (typeof value === 'boolean') sources[key] = value;
  }
  return sources;
}

export const writeSources = (storage: Storage | null, sources: Sources) => writeStored(storage, SOURCES_KEY, JSON.stringify(sources));

// GitHub release pages are looked at only in developer mode.
export const effectiveSources = (sources: Sources, developerMode: boolean): Sources => ({
  ...sources,
  github: sources.github && developerMode,
});

export const canCheck = (effective: Sources) => Object.values(effective).some(Boolean);

// The switches the app check takes (macOS has a check of its own).
export const appCheckSources = ({ homebrew, maker, app_store, github }: Sources) => ({ homebrew, maker, app_store, github });

export interface Derived {
  outdated: AppUpdate[];
  others: AppUpdate[];
  macosUpdates: MacosUpdate[];
  count: number; // outdated apps + macOS updates
  total: number; // apps, plus one for macOS when it was asked
}

export function derive(apps: readonly AppUpdate[], macos: MacosUpdates | null): Derived {
  const outdated = apps.filter((a) => a.status === 'outdated');
  const others = apps.filter((a) => a.status !== 'outdated');
  const macosUpdates = macos?.updates ?? [];
  return {
    outdated,
    others,
    macosUpdates,
    count: outdated.length + macosUpdates.length,
    total: apps.length + (macos ? 1 : 0),
  };
}

const SOURCE_LABELS: Record<UpdateSource, [string, string]> = {
  homebrew: ['sourceHomebrew', 'Homebrew'],
  sparkle: ['sourceSparkle', 'Developer site'],
  appstore: ['sourceAppStore', 'App Store'],
  github: ['sourceGithub', 'GitHub'],
  unknown: ['sourceUnknown', 'No update source'],
};

export function sourceLabel(source: UpdateSource): string {
  const [key, text] = SOURCE_LABELS[source] ?? SOURCE_LABELS.unknown;
  return t(`updater.${key}`, text);
}

export function actionLabel(source: UpdateSource): string {
  switch (source) {
    case 'homebrew':
      return t('updater.actionHomebrew', 'Update');
    case 'sparkle':
      return t('updater.actionSparkle', 'Update');
    case 'appstore':
      return t('audit.updateViaAppStore', 'Update via App Store');
    case 'github':
      return t('updater.actionGithub', 'Open Release Page');
    default:
      return t('updater.actionUnknown', 'Update');
  }
}
