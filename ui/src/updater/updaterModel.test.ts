import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../shared/testing/kit';
import {
  appCheckSources, canCheck, DEFAULT_SOURCES, derive, effectiveSources, readSources, SOURCES_KEY, writeSources, type AppUpdate,
} from './updaterModel';

const app = (name: string, status: AppUpdate['status']): AppUpdate => ({
  name, bundle_id: '', path: `/Applications/${name}.app`, installed_version: '1.0', latest_version: null, source: 'sparkle', status, target: '',
});

describe('update sources', () => {
  it.each([
    ['nothing stored', null, DEFAULT_SOURCES],
    ['an empty object', '{}', DEFAULT_SOURCES],
    ['unreadable text', '{homebrew', DEFAULT_SOURCES],
    ['another shape', '[false, false]', DEFAULT_SOURCES],
    ['a value of another type', '{"homebrew":"no"}', DEFAULT_SOURCES],
    ['some switches', '{"macos":false,"github":true}', { ...DEFAULT_SOURCES, macos: false, github: true }],
  ])('%s is laid over the defaults', (_name, stored, expected) => {
    const storage = memoryStorage(stored === null ? {} : { [SOURCES_KEY]: stored });
    expect(readSources(storage)).toEqual(expected);
  });

  it('stores the whole record at once', () => {
    const storage = memoryStorage();
    writeSources(storage, { ...DEFAULT_SOURCES, maker: false });
    expect(JSON.parse(storage.getItem(SOURCES_KEY)!)).toEqual({ homebrew: true, maker: false, app_store: true, macos: true, github: false });
  });

  it('counts GitHub only in developer mode, and a check needs one effective switch', () => {
    const githubOnly = { homebrew: false, maker: false, app_store: false, macos: false, github: true };
    expect(canCheck(effectiveSources(githubOnly, false))).toBe(false);
    expect(canCheck(effectiveSources(githubOnly, true))).toBe(true);
    expect(appCheckSources(effectiveSources({ ...DEFAULT_SOURCES, github: true }, false))).toEqual({ homebrew: true, maker: true, app_store: true, github: false });
  });
});

describe('derive', () => {
  it('counts outdated apps and macOS updates, and macOS as one more app', () => {
    const macos = { updates: [{ title: 'A', version: '1', recommended: true, restart: false }, { title: 'B', version: '', recommended: false, restart: true }], checked: true };
    const derived = derive([app('One', 'outdated'), app('Two', 'current'), app('Three', 'unknown')], macos);
    expect(derived.count).toBe(3);
    expect(derived.total).toBe(4);
    expect(derived.others.map((a) => a.name)).toEqual(['Two', 'Three']);
    expect(derive([app('One', 'current')], null)).toMatchObject({ count: 0, total: 1 });
  });
});
