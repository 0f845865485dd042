import { describe, expect, it, vi } from 'vitest';
import { makeUsageReporter, setUsageReportEnabledIn, TELEMETRY_KEY, usageReportEnabledIn } from './usageReport';
import { memoryStorage } from '../testing/kit';

function setup(stored: string | null, version: () => Promise<unknown> = async () => '1.3.3') {
  const storage = memoryStorage(stored === null ? {} : { [TELEMETRY_KEY]: stored });
  const sent: Array<[string, RequestInit]> = [];
  const badges: Array<[string, unknown]> = [];
  const appVersion = vi.fn(version);
  const report = makeUsageReporter({
    storage: () => storage,
    appVersion,
    send: async (url, init) => void sent.push([url, init]),
    language: () => 'de',
    scanBadgeRule: (kind, extra) => badges.push([kind, extra]),
  });
  return { report, sent, badges, appVersion, storage };
}

describe('reportUsage', () => {
  it.each([
    ['missing', null],
    ['"off"', 'off'],
    ['"ON"', 'ON'],
  ])('sends nothing with the setting %s, but still feeds the badges', async (_name, stored) => {
    const { report, sent, badges } = setup(stored);
    await report('scan_completed', { scan: 'junk' }, { result: [], secs: 2 });
    expect(sent).toEqual([]);
    expect(badges).toEqual([['junk', { result: [], secs: 2 }]]);
  });

  it('posts only {event, scan, version, lang} as plain text and asks for the version once', async () => {
    const { report, sent, appVersion } = setup('on');
    await report('scan_completed', { scan: 'junk' }, { result: ['/Users/me/secret'], secs: 1 });
    await report('scan_completed', { scan: 'disk' });
    expect(appVersion).toHaveBeenCalledTimes(1);
    expect(sent.map(([url]) => url)).toEqual(['https://brisklane.app/api/telemetry', 'https://brisklane.app/api/telemetry']);
    const [, init] = sent[0];
    expect(init).toMatchObject({ method: 'POST', mode: 'no-cors', keepalive: true, headers: { 'Content-Type': 'text/plain' } });
    expect(init.body).toBe('{"event":"scan_completed","scan":"junk","version":"1.3.3","lang":"de"}');
  });

  it('reports "unknown" when the shell cannot tell its version, and survives a failing badge rule', async () => {
    const storage = memoryStorage({ [TELEMETRY_KEY]: 'on' });
    const sent: string[] = [];
    const report = makeUsageReporter({
      storage: () => storage,
      appVersion: () => Promise.reject(new Error('not allowed')),
      send: async (_url, init) => void sent.push(String(init.body)),
      language: () => '',
      scanBadgeRule: () => {
        throw new Error('broken');
      },
    });
    await report('scan_completed', { scan: 'junk' });
    expect(sent).toEqual(['{"event":"scan_completed","scan":"junk","version":"unknown","lang":"en"}']);
  });

  it('stores "on" and removes the key when switched off', () => {
    const storage = memoryStorage();
    setUsageReportEnabledIn(storage, true);
    expect(storage.getItem(TELEMETRY_KEY)).toBe('on');
    expect(usageReportEnabledIn(storage)).toBe(true);
    setUsageReportEnabledIn(storage, false);
    expect(storage.getItem(TELEMETRY_KEY)).toBeNull();
    expect(usageReportEnabledIn(null)).toBe(false);
  });
});
