import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../shared/testing/kit';
import { setLanguage } from '../shared/i18n/i18n';
import { snapshotFixture } from './monitorFixture';
import {
  emptyTrends,
  exportFileName,
  extendTrends,
  formatMegabytes,
  formatRate,
  type IdleTracker,
  type LocalListener,
  monitorSample,
  REFRESH_KEY,
  refreshSeconds,
  samplesCsv,
  sparkPoints,
  trackIdle,
  TREND_POINTS,
  uptimeText,
} from './monitorModel';
import { rangeChoices } from './UsageHistoryCard';

describe('trends', () => {
  it('keeps the newest points and empties a trend whose reading went missing', () => {
    let trends = emptyTrends();
    for (let i = 0; i < TREND_POINTS + 5; i += 1) trends = extendTrends(trends, snapshotFixture({ cpu: { user: 0, system: 0, total: i } }));
    expect(trends.cpu).toHaveLength(TREND_POINTS);
    expect(trends.cpu.at(-1)).toBe(TREND_POINTS + 4);
    expect(trends.down.at(-1)).toBe(1500);

    const offline = extendTrends(trends, snapshotFixture({ network: { available: false, download_bps: 9, upload_bps: 9 } }));
    expect(offline.down).toEqual([]);
    expect(offline.up).toEqual([]);
    expect(offline.disk).toHaveLength(TREND_POINTS);
    expect([offline.read.at(-1), offline.write.at(-1)]).toEqual([1000, 2000]);
    expect(offline.charge).toEqual([]); // no battery

    const diskless = extendTrends(offline, snapshotFixture({ disk_io: { available: false, read_bps: 9, write_bps: 9, devices: [], apps: [] } }));
    expect([diskless.disk, diskless.read, diskless.write]).toEqual([[], [], []]);
  });

  it('draws a single point as a dot at the right edge', () => {
    expect(sparkPoints([50], 160, 48, 100)).toEqual([[158, 24]]);
    expect(sparkPoints([], 160, 48)).toEqual([]);
  });
});

describe('export', () => {
  it('writes one sample as a header and one line, quoting text and leaving nulls empty', () => {
    const at = new Date('2026-03-04T10:00:00.123Z');
    const sample = monitorSample(snapshotFixture({ network: { available: false, download_bps: 1, upload_bps: 1 } }), at);
    const lines = samplesCsv([{ ...sample, time: 'a "quoted" time' }]).split('\n');
    expect(lines).toHaveLength(2);
    expect(lines[0]).toBe('Time,CPU %,CPU User %,CPU System %,Memory Used (bytes),Memory Total (bytes),Memory Used %,Download (bytes/s),Upload (bytes/s)');
    expect(lines[1]).toBe(`"a ""quoted"" time",20,12.5,7.5,${4 * 2 ** 30},${8 * 2 ** 30},50,,`);
    expect(exportFileName(at, 'csv')).toBe('system-monitor-2026-03-04T10-00-00-123Z.csv');
  });
});

describe('settings and texts', () => {
  it.each([
    ['3', 3],
    ['5', 5],
    ['2', 1],
    ['junk', 1],
  ])('reads the refresh choice %s as %i seconds', (stored, seconds) => {
    expect(refreshSeconds(memoryStorage({ [REFRESH_KEY]: stored }))).toBe(seconds);
  });

  it.each([
    [59, '0 min'],
    [3_700, '1 hr 1 min'],
    [90_000, '1 day, 1 hr'],
    [3 * 86_400, '3 days, 0 hr'],
  ])('writes an uptime of %i s as %s', (seconds, text) => {
    expect(uptimeText(seconds)).toBe(text);
  });

  it.each([
    [999, '999 B/s'],
    [1500, '1.5 KB/s'],
    [2_000_000_000, '2.0 GB/s'],
  ])('writes %i bytes per second as %s', (rate, text) => {
    expect(formatRate(rate)).toBe(text);
  });

  it.each([
    [12_340_000, '12.3 MB'],
    [123_400_000, '123 MB'],
    [1_234_000_000, '1.2 GB'],
  ])('writes %i bytes as %s', (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });

  it('keeps rates and sizes left to right inside a right-to-left page', async () => {
    await setLanguage('ar');
    try {
      expect(formatRate(1500)).toMatch(/^\u2066.+ KB\/s\u2069$/);
      expect(formatMegabytes(12_340_000)).toMatch(/^\u2066.+ MB\u2069$/);
    } finally {
      await setLanguage('en');
    }
  });

  it('offers the history ranges up to the retention', () => {
    expect(rangeChoices(90)).toEqual([1, 7, 30, 90]);
    expect(rangeChoices(30)).toEqual([1, 7, 30]);
  });
});

describe('idle project listeners', () => {
  const idleServer: LocalListener = { pid: 7, name: 'node', address: '127.0.0.1', port: 5173, local_only: true, project: 'site', has_established_clients: false };
  const start: IdleTracker = { lastRefresh: null, since: new Map() };

  it('remembers when a listener was first seen idle across refreshes 15 s apart', () => {
    let tracker = start;
    for (let at = 0; at <= 75_000; at += 15_000) tracker = trackIdle(tracker, [idleServer], at);
    expect(tracker.since.get('7|127.0.0.1|5173')).toBe(0);
    const busy = trackIdle(tracker, [{ ...idleServer, has_established_clients: true }], 90_000);
    expect(busy.since.size).toBe(0);
  });

  it('starts over after a gap longer than 30 s or a failed refresh', () => {
    const seen = trackIdle(trackIdle(start, [idleServer], 0), [idleServer], 15_000);
    expect(trackIdle(seen, [idleServer], 55_000).since.get('7|127.0.0.1|5173')).toBe(55_000);
    const failed = trackIdle(seen, null, 20_000);
    expect(trackIdle(failed, [idleServer], 30_000).since.get('7|127.0.0.1|5173')).toBe(30_000);
  });
});
