import { describe, expect, it } from 'vitest';
import { ageText, isAppPath, passesFilter, unknownUsageCount, type InstalledApp } from './uninstallerModel';

const app = (extra: Partial<InstalledApp>): InstalledApp => ({
  path: '/Applications/A.app', name: 'A', bundle_id: '', version: null, app_size: 0, modified: 0, age_days: 0,
  last_used: null, days_since_used: null, ...extra,
});

describe('ageText', () => {
  it.each([
    { days: 0, key: 'uninstaller.ageRecently', params: {} },
    { days: -3, key: 'uninstaller.ageRecently', params: {} },
    { days: 29, key: 'uninstaller.ageDays', params: { count: 29 } },
    { days: 45, key: 'uninstaller.ageMonths', params: { count: 2 } },
    { days: 364, key: 'uninstaller.ageMonths', params: { count: 12 } },
    { days: 366, key: 'uninstaller.ageYears', params: { count: 1 } },
    { days: 729, key: 'uninstaller.ageYearsMonths', params: { years: 1, months: 12 } },
    { days: 800, key: 'uninstaller.ageYearsMonths', params: { years: 2, months: 2 } },
  ])('$days days', ({ days, key, params }) => {
    expect(ageText(days)).toMatchObject({ key, params });
  });
});

describe('filters', () => {
  const apps = [app({ age_days: 400, days_since_used: 100 }), app({ age_days: 10, days_since_used: null }), app({ age_days: 800, days_since_used: 10 })];

  it('installed keeps apps at least that old; a minimum of 0 keeps everything', () => {
    expect(apps.filter((a) => passesFilter(a, 'installed', 365)).length).toBe(2);
    expect(apps.filter((a) => passesFilter(a, 'unused', 0)).length).toBe(3);
  });

  it('last used hides apps without a recorded opening and counts them', () => {
    expect(apps.filter((a) => passesFilter(a, 'unused', 90)).length).toBe(1);
    expect(unknownUsageCount(apps, 'unused', 90)).toBe(1);
    expect(unknownUsageCount(apps, 'unused', 0)).toBe(0);
    expect(unknownUsageCount(apps, 'installed', 90)).toBe(0);
  });
});

describe('isAppPath', () => {
  it.each([
    ['/Applications/Foo.app', true],
    ['/Users/me/Desktop/Foo.APP/', true],
    ['/Users/me/Desktop/Folder', false],
    ['/Users/me/notes.txt', false],
    ['/x/Foo.app/Contents', false],
  ])('%s', (path, expected) => expect(isAppPath(path)).toBe(expected));
});
