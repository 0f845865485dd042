import { describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../shared/testing/kit';
import { HistorySync, PAGE_SIZE } from './historySync';
import {
  addSnapshot,
  averageOf,
  BUCKET_MS,
  CURSOR_KEY,
  DAY_MS,
  HISTORY_KEY,
  HOUR_MS,
  HOURLY_KEY,
  type HistorySample,
  mergeHourly,
  readBuckets,
  readHourly,
  RETENTION_KEY,
  saveBuckets,
  summarizeHistoryRange,
  UPDATED_EVENT,
} from './monitorHistory';

const NOW = Date.UTC(2025, 5, 1, 12, 0, 0);

const snapshot = (cpu: number, memory: number, disk: { available: boolean; read: number } = { available: true, read: 100 }) => ({
  cpu: { total: cpu },
  memory: { used_percent: memory },
  disk_io: { available: disk.available, read_bps: disk.read, write_bps: 0 },
  network: { available: true, download_bps: 10, upload_bps: 5 },
});

describe('buckets', () => {
  it('sums samples of one bucket and leaves a sample without disk data out of the disk average', () => {
    const at = NOW - 60_000;
    let buckets = addSnapshot([], snapshot(10, 40), at, 30);
    buckets = addSnapshot(buckets, snapshot(30, 60, { available: false, read: 999 }), at + 1000, 30);
    expect(buckets).toHaveLength(1);
    expect(buckets[0]).toMatchObject({ time: Math.floor(at / BUCKET_MS) * BUCKET_MS, count: 2, cpu: 40, diskCount: 1, networkCount: 2 });
    expect(averageOf(buckets, 'cpu')).toBe(20);
    expect(averageOf(buckets, 'disk')).toBe(100);
  });

  it('keeps out a sample with a negative or non-finite value', () => {
    expect(addSnapshot([], snapshot(10, -1), NOW, 30)).toEqual([]);
    expect(addSnapshot([], snapshot(Number.NaN, 40), NOW, 30)).toEqual([]);
  });

  it('merges buckets older than a week into hours when saving', () => {
    const storage = memoryStorage();
    const old = NOW - 8 * DAY_MS;
    const hour = Math.floor(old / HOUR_MS) * HOUR_MS;
    let buckets = addSnapshot([], snapshot(10, 40), hour + 5 * 60_000, 30);
    buckets = addSnapshot(buckets, snapshot(20, 50), hour + 25 * 60_000, 30);
    buckets = addSnapshot(buckets, snapshot(30, 60), NOW - 60_000, 30);
    saveBuckets(storage, buckets, NOW);
    const saved = readBuckets(storage, NOW, 30);
    expect(saved).toHaveLength(2);
    expect(saved[0]).toMatchObject({ time: hour, duration: HOUR_MS, count: 2, cpu: 30, diskCount: 2 });
    expect(saved[1].duration).toBeUndefined();
  });

  it('reads only well-formed buckets inside the retention', () => {
    const storage = memoryStorage({
      [HISTORY_KEY]: JSON.stringify([
        { time: NOW - 31 * DAY_MS, count: 1, cpu: 1, memory: 1, disk: 0, network: 0 },
        { time: NOW - DAY_MS, count: 1, cpu: 1, memory: 1, disk: 0, network: 0, diskCount: 2 },
        { time: NOW - 2 * DAY_MS, count: 0, cpu: 1, memory: 1, disk: 0, network: 0 },
        { time: NOW - 3 * DAY_MS, count: 2, cpu: 1, memory: 1, disk: 0, network: 0, diskCount: 1 },
      ]),
    });
    expect(readBuckets(storage, NOW, 30).map((b) => b.time)).toEqual([NOW - 3 * DAY_MS]);
    expect(readBuckets(memoryStorage({ [HISTORY_KEY]: '{broken' }), NOW, 30)).toEqual([]);
  });

  it('reports the halves of a range and their change', () => {
    const start = NOW - DAY_MS;
    const buckets = [
      { time: start + 1000, count: 2, cpu: 20, memory: 100, disk: 0, network: 0, diskCount: 0, networkCount: 0 },
      { time: NOW - 1000, count: 1, cpu: 30, memory: 70, disk: 5, network: 0, diskCount: 1, networkCount: 0 },
    ];
    const report = summarizeHistoryRange(buckets, start, NOW);
    expect(report.buckets).toBe(2);
    expect(report.metrics.cpu).toEqual({ average: 50 / 3, first_half: 10, second_half: 30, change: 20 });
    expect(report.metrics.disk).toEqual({ average: 5, first_half: null, second_half: 5, change: null });
    expect(report.metrics.network.average).toBeNull();
    expect(report.start).toBe(new Date(start).toISOString());
  });
});

describe('hourly rankings', () => {
  const sample = (time: number, names: string[]): HistorySample => ({
    time,
    snapshot: { power: { has_battery: true, watts: 6, temperature_c: 30 } },
    apps: { by_cpu: names.map((name, i) => ({ name, cpu: 10 + i })), by_memory: names.map((name) => ({ name, memory: 1000 })) },
    networkApps: [{ name: '__proto__', down_bps: 10, up_bps: 1 }],
  });

  it('never adds the prototype names to the apps, and keeps any other name as only a name', () => {
    const storage = memoryStorage();
    mergeHourly(storage, [sample(NOW - 1000, ['constructor', 'prototype', '__proto__', 'editor', 'x'.repeat(200)])], NOW, 30);
    const [hour] = readHourly(storage, NOW, 30);
    expect([...hour.apps.keys()]).toEqual(['x'.repeat(120), 'editor']);
    expect(hour.memory?.get('constructor')).toEqual({ total: 1000, count: 1 });
    expect(hour.network?.get('__proto__')).toEqual({ total: 11, count: 1 });
    expect(Object.getPrototypeOf(JSON.parse(storage.getItem(HOURLY_KEY) ?? '[]')[0].network)).toBe(Object.prototype);
    expect(hour.battery_watts).toBe(6);
  });

  it('keeps the eight largest and drops the oldest hours past the size cap', () => {
    const storage = memoryStorage();
    const names = Array.from({ length: 12 }, (_, i) => `app${i}`);
    const samples = Array.from({ length: 400 }, (_, h) => sample(NOW - h * HOUR_MS, names));
    mergeHourly(storage, samples, NOW, 30);
    const hours = readHourly(storage, NOW, 30);
    expect(hours[0].apps.size).toBe(8);
    expect(hours[0].apps.has('app11')).toBe(true);
    expect(hours[0].apps.has('app0')).toBe(false);
    expect((storage.getItem(HOURLY_KEY) ?? '').length).toBeLessThanOrEqual(1_500_000);
  });
});

describe('sync', () => {
  const samples = (from: number, n: number): HistorySample[] =>
    Array.from({ length: n }, (_, i) => ({ time: from + i * BUCKET_MS, snapshot: snapshot(10, 40) }));

  const setUp = (storage: Storage, pages: HistorySample[][]) => {
    const events = new EventTarget();
    const updated = vi.fn();
    events.addEventListener(UPDATED_EVENT, updated);
    const deps = {
      storage,
      setHistory: vi.fn(async () => null),
      getHistory: vi.fn(async (_after: number): Promise<unknown> => pages.shift() ?? []),
      now: () => NOW,
      events,
      yieldToPage: async () => {},
    };
    return { sync: new HistorySync(deps), deps, updated };
  };

  it('pulls an empty store from -1, page by page, and stores the cursor', async () => {
    const storage = memoryStorage();
    const first = samples(NOW - 10 * DAY_MS, PAGE_SIZE);
    const second = samples(NOW - DAY_MS, 3);
    const { sync, deps, updated } = setUp(storage, [first, second]);
    await sync.request('start');
    expect(deps.getHistory.mock.calls.map(([after]) => after)).toEqual([-1, first[PAGE_SIZE - 1].time]);
    expect(storage.getItem(CURSOR_KEY)).toBe(String(second[2].time));
    expect(deps.setHistory).toHaveBeenCalledWith(true, 30);
    expect(updated).toHaveBeenCalledTimes(1);
  });

  it('does not advance the cursor when the hourly store cannot be written', async () => {
    const storage = memoryStorage({ [CURSOR_KEY]: '5' });
    const failing = { ...storage, setItem: (key: string, value: string) => {
      if (key === HOURLY_KEY) throw new Error('quota');
      storage.setItem(key, value);
    } } as Storage;
    const { sync } = setUp(failing, [samples(NOW - DAY_MS, 2)]);
    await sync.request('start');
    expect(storage.getItem(CURSOR_KEY)).toBe('5');
  });

  it('pushes a new retention once and reads only what it keeps', async () => {
    const storage = memoryStorage({ [RETENTION_KEY]: '365' });
    saveBuckets(storage, addSnapshot(addSnapshot([], snapshot(1, 1), NOW - 100 * DAY_MS, 365), snapshot(1, 1), NOW - DAY_MS, 365), NOW);
    const { sync, deps } = setUp(storage, []);
    await sync.request('start');
    storage.setItem(RETENTION_KEY, '30');
    await sync.request('settings');
    await sync.request('timer');
    expect(deps.setHistory.mock.calls).toEqual([[true, 365], [true, 30]]);
    expect(readBuckets(storage, NOW, 30)).toHaveLength(1);
  });

  it('runs one more pass for a settings change during a pass, none for a timer', async () => {
    const storage = memoryStorage();
    let release: () => void = () => {};
    const { sync, deps } = setUp(storage, []);
    deps.getHistory.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve([]))));
    const running = sync.request('start');
    await Promise.resolve();
    void sync.request('timer');
    void sync.request('settings');
    release();
    await running;
    expect(deps.getHistory).toHaveBeenCalledTimes(2);
  });
});
