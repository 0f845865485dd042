// The page's own copy of the monitor history: per-bucket sums of five-minute samples (merged
// into hours once a week old) and hourly per-app rankings, kept in local storage so the Usage
// History card draws up to a year without asking the back end. Names from the back end (process
// and application names) are only ever keys of Maps here, never properties of plain objects, so
// a process named "__proto__" or "constructor" is just a name.

import { readStored, writeStored } from '../shared/storage';

export const HISTORY_KEY = 'jvq.monitorHistory';
export const HOURLY_KEY = 'jvq.monitorHourly';
export const ENABLED_KEY = 'jvq.monitorHistoryEnabled';
export const RETENTION_KEY = 'jvq.monitorHistoryRetentionDays';
export const CURSOR_KEY = 'jvq.monitorHistoryNativeCursor';

export const BUCKET_MS = 300_000;
export const HOUR_MS = 3_600_000;
export const DAY_MS = 86_400_000;
export const MERGE_AFTER_DAYS = 7;
export const RANK_LIMIT = 8;
export const NAME_LIMIT = 120;
export const HOURLY_CAP_CHARS = 1_500_000;
export const RETENTIONS = [30, 90, 180, 365] as const;
export const SETTINGS_EVENT = 'monitor-history-settings';
export const UPDATED_EVENT = 'monitor-history-updated';

export interface HistoryBucket {
  time: number;
  count: number;
  cpu: number;
  memory: number;
  disk: number;
  network: number;
  diskCount?: number;
  networkCount?: number;
  duration?: number; // merged hours only
}

export interface Ranked {
  total: number;
  count: number;
}

export interface HourlyRecord {
  time: number;
  apps: Map<string, { cpu: number; count: number }>;
  cpuPower?: Map<string, Ranked>;
  memory?: Map<string, Ranked>;
  disk?: Map<string, Ranked>;
  network?: Map<string, Ranked>;
  battery_watts: number;
  battery_samples: number;
  battery_temperature: number;
  temperature_samples: number;
}

// The parts of a back-end sample the store reads; everything may be missing.
export interface SnapshotFigures {
  cpu?: { total?: number | null } | null;
  memory?: { used_percent?: number | null } | null;
  disk_io?: { available?: boolean; read_bps?: number | null; write_bps?: number | null; apps?: { name?: string | null; read_bps?: number; write_bps?: number }[] } | null;
  network?: { available?: boolean; download_bps?: number | null; upload_bps?: number | null } | null;
  power?: { has_battery?: boolean; watts?: number | null; temperature_c?: number | null } | null;
  app_cpu_power?: { name?: string; watts?: number }[];
  top_processes?: { name?: string; cpu?: number }[];
}

export interface HistorySample {
  time: number;
  snapshot?: SnapshotFigures;
  apps?: { by_cpu?: { name?: string; cpu?: number; memory?: number }[]; by_memory?: { name?: string; memory?: number }[] };
  networkApps?: { name?: string; down_bps?: number; up_bps?: number }[];
}

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isCount = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;
const blockedNames = new Set(['__proto__', 'constructor', 'prototype']);

function parseArray(storage: Storage | null, key: string): unknown[] {
  try {
    const parsed: unknown = JSON.parse(readStored(storage, key) ?? '[]');
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

// ---- settings ----

export function historyEnabled(storage: Storage | null): boolean {
  return readStored(storage, ENABLED_KEY) !== '0';
}

export function retentionDays(storage: Storage | null): number {
  const days = Number(readStored(storage, RETENTION_KEY));
  return (RETENTIONS as readonly number[]).includes(days) ? days : 30;
}

export function setHistoryEnabled(storage: Storage | null, enabled: boolean, target: EventTarget = window): void {
  writeStored(storage, ENABLED_KEY, enabled ? '1' : '0');
  target.dispatchEvent(new Event(SETTINGS_EVENT));
}

export function setRetentionDays(storage: Storage | null, days: number, target: EventTarget = window): void {
  writeStored(storage, RETENTION_KEY, String(days));
  target.dispatchEvent(new Event(SETTINGS_EVENT));
}

// ---- buckets ----

function validBucket(entry: unknown, from: number, now: number): entry is HistoryBucket {
  if (typeof entry !== 'object' || entry === null) return false;
  const b = entry as Record<string, unknown>;
  if (!isFiniteNumber(b.time) || b.time < from || b.time > now) return false;
  if (!Number.isSafeInteger(b.count) || (b.count as number) <= 0) return false;
  for (const key of ['diskCount', 'networkCount'] as const)
    if (b[key] !== undefined && !(isCount(b[key]) && (b[key] as number) <= (b.count as number))) return false;
  return (['cpu', 'memory', 'disk', 'network'] as const).every((key) => isFiniteNumber(b[key]) && (b[key] as number) >= 0);
}

export function readBuckets(storage: Storage | null, now: number, days: number): HistoryBucket[] {
  const from = now - days * DAY_MS;
  return parseArray(storage, HISTORY_KEY)
    .filter((e): e is HistoryBucket => validBucket(e, from, now))
    .sort((a, b) => a.time - b.time);
}

// A missing value counts as 0; a value that is not finite or is negative keeps the sample out.
function figures(snapshot: SnapshotFigures | undefined) {
  const cpu = snapshot?.cpu?.total ?? 0;
  const memory = snapshot?.memory?.used_percent ?? 0;
  const disk = snapshot?.disk_io?.available === false ? null : (snapshot?.disk_io?.read_bps ?? 0) + (snapshot?.disk_io?.write_bps ?? 0);
  const network =
    snapshot?.network?.available === false ? null : (snapshot?.network?.download_bps ?? 0) + (snapshot?.network?.upload_bps ?? 0);
  const usable = [cpu, memory, disk ?? 0, network ?? 0].every((v) => isFiniteNumber(v) && v >= 0);
  return usable ? { cpu, memory, disk, network } : null;
}

export function addSnapshot(buckets: readonly HistoryBucket[], snapshot: SnapshotFigures | undefined, at: number, days: number): HistoryBucket[] {
  const values = figures(snapshot);
  if (!values) return [...buckets];
  const bucket = Math.floor(at / BUCKET_MS) * BUCKET_MS;
  const kept = buckets.filter((b) => b.time >= at - days * DAY_MS && b.time <= bucket);
  const last = kept[kept.length - 1];
  if (last && last.time === bucket) {
    kept[kept.length - 1] = {
      ...last,
      count: last.count + 1,
      cpu: last.cpu + values.cpu,
      memory: last.memory + values.memory,
      disk: last.disk + (values.disk ?? 0),
      network: last.network + (values.network ?? 0),
      diskCount: (last.diskCount ?? last.count) + (values.disk === null ? 0 : 1),
      networkCount: (last.networkCount ?? last.count) + (values.network === null ? 0 : 1),
    };
    return kept;
  }
  kept.push({
    time: bucket,
    count: 1,
    cpu: values.cpu,
    memory: values.memory,
    disk: values.disk ?? 0,
    network: values.network ?? 0,
    diskCount: values.disk === null ? 0 : 1,
    networkCount: values.network === null ? 0 : 1,
  });
  return kept;
}

export function compactBuckets(buckets: readonly HistoryBucket[], now: number): HistoryBucket[] {
  const cutoff = Math.floor((now - MERGE_AFTER_DAYS * DAY_MS) / HOUR_MS) * HOUR_MS;
  const hours = new Map<number, HistoryBucket>();
  const recent: HistoryBucket[] = [];
  for (const b of buckets) {
    if (b.time >= cutoff) {
      recent.push(b);
      continue;
    }
    const hour = Math.floor(b.time / HOUR_MS) * HOUR_MS;
    const merged = hours.get(hour);
    if (!merged) {
      hours.set(hour, { ...b, time: hour, duration: HOUR_MS, diskCount: b.diskCount ?? b.count, networkCount: b.networkCount ?? b.count });
      continue;
    }
    merged.count += b.count;
    merged.cpu += b.cpu;
    merged.memory += b.memory;
    merged.disk += b.disk;
    merged.network += b.network;
    merged.diskCount = (merged.diskCount ?? 0) + (b.diskCount ?? b.count);
    merged.networkCount = (merged.networkCount ?? 0) + (b.networkCount ?? b.count);
  }
  return [...hours.values(), ...recent].sort((a, b) => a.time - b.time);
}

export function saveBuckets(storage: Storage | null, buckets: readonly HistoryBucket[], now: number): void {
  writeStored(storage, HISTORY_KEY, JSON.stringify(compactBuckets(buckets, now)));
}

// The average of one metric over some buckets; null when no bucket had a reading of it.
type Metric = 'cpu' | 'memory' | 'disk' | 'network';
const divisor = (b: HistoryBucket, metric: Metric) =>
  metric === 'disk' ? (b.diskCount ?? b.count) : metric === 'network' ? (b.networkCount ?? b.count) : b.count;

export function averageOf(buckets: readonly HistoryBucket[], metric: Metric): number | null {
  let sum = 0;
  let n = 0;
  for (const b of buckets) {
    sum += b[metric];
    n += divisor(b, metric);
  }
  return n > 0 ? sum / n : null;
}

// ---- hourly rankings ----

const cutName = (name: string) => name.slice(0, NAME_LIMIT);

function toMap<V>(value: unknown, valid: (v: unknown) => v is V): Map<string, V> {
  const map = new Map<string, V>();
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return map;
  for (const [name, entry] of Object.entries(value)) if (valid(entry)) map.set(name, entry);
  return map;
}

const isRanked = (v: unknown): v is Ranked =>
  typeof v === 'object' && v !== null && isFiniteNumber((v as Ranked).total) && isCount((v as Ranked).count);
const isAppEntry = (v: unknown): v is { cpu: number; count: number } =>
  typeof v === 'object' && v !== null && isFiniteNumber((v as { cpu: number }).cpu) && isCount((v as { count: number }).count);

function parseHourly(entry: unknown): HourlyRecord | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const r = entry as Record<string, unknown>;
  if (!isFiniteNumber(r.time)) return null;
  const ranking = (key: string) => (r[key] === undefined ? undefined : toMap(r[key], isRanked));
  const number = (key: string) => (isFiniteNumber(r[key]) ? (r[key] as number) : 0);
  return {
    time: r.time,
    apps: toMap(r.apps, isAppEntry),
    cpuPower: ranking('cpuPower'),
    memory: ranking('memory'),
    disk: ranking('disk'),
    network: ranking('network'),
    battery_watts: number('battery_watts'),
    battery_samples: number('battery_samples'),
    battery_temperature: number('battery_temperature'),
    temperature_samples: number('temperature_samples'),
  };
}

export function readHourly(storage: Storage | null, now: number, days: number): HourlyRecord[] {
  const from = now - days * DAY_MS;
  return parseArray(storage, HOURLY_KEY)
    .map(parseHourly)
    .filter((r): r is HourlyRecord => r !== null && r.time >= from && r.time <= now)
    .sort((a, b) => a.time - b.time);
}

function topByTotal<V>(map: Map<string, V>, value: (v: V) => number): Map<string, V> {
  return new Map([...map].sort((a, b) => value(b[1]) - value(a[1])).slice(0, RANK_LIMIT));
}

function rank(into: Map<string, Ranked> | undefined, pairs: [string | null | undefined, unknown][]): Map<string, Ranked> {
  const ranking = into ?? new Map<string, Ranked>();
  for (const [rawName, value] of pairs) {
    if (!rawName || !isFiniteNumber(value) || value < 0) continue;
    const name = cutName(rawName);
    const entry = ranking.get(name) ?? { total: 0, count: 0 };
    ranking.set(name, { total: entry.total + value, count: entry.count + 1 });
  }
  return topByTotal(ranking, (r) => r.total);
}

function emptyHour(time: number): HourlyRecord {
  return { time, apps: new Map(), battery_watts: 0, battery_samples: 0, battery_temperature: 0, temperature_samples: 0 };
}

function addToHour(record: HourlyRecord, sample: HistorySample): void {
  const snapshot = sample.snapshot;
  const cpuList = sample.apps?.by_cpu ?? snapshot?.top_processes ?? [];
  for (const process of cpuList) {
    if (!process.name || !isFiniteNumber(process.cpu) || process.cpu < 0) continue;
    const name = cutName(process.name);
    if (blockedNames.has(name)) continue;
    const entry = record.apps.get(name) ?? { cpu: 0, count: 0 };
    record.apps.set(name, { cpu: entry.cpu + process.cpu, count: entry.count + 1 });
  }
  const power = snapshot?.app_cpu_power ?? [];
  if (power.length > 0) record.cpuPower = rank(record.cpuPower, power.map((a) => [a.name, a.watts]));
  const memory = sample.apps?.by_memory ?? [];
  if (memory.length > 0) record.memory = rank(record.memory, memory.map((a) => [a.name, a.memory]));
  const disk = snapshot?.disk_io?.apps ?? [];
  if (disk.length > 0) record.disk = rank(record.disk, disk.map((a) => [a.name ?? '', (a.read_bps ?? 0) + (a.write_bps ?? 0)]));
  const network = sample.networkApps ?? [];
  if (network.length > 0) record.network = rank(record.network, network.map((a) => [a.name, (a.down_bps ?? 0) + (a.up_bps ?? 0)]));
  if (snapshot?.power?.has_battery) {
    if (isFiniteNumber(snapshot.power.watts)) {
      record.battery_watts += snapshot.power.watts;
      record.battery_samples += 1;
    }
    if (isFiniteNumber(snapshot.power.temperature_c)) {
      record.battery_temperature += snapshot.power.temperature_c;
      record.temperature_samples += 1;
    }
  }
  record.apps = topByTotal(record.apps, (a) => a.cpu);
}

function serialiseHour(r: HourlyRecord): string {
  const ranking = (m: Map<string, Ranked> | undefined) => (m ? Object.fromEntries(m) : undefined);
  return JSON.stringify({
    time: r.time,
    apps: Object.fromEntries(r.apps),
    cpuPower: ranking(r.cpuPower),
    memory: ranking(r.memory),
    disk: ranking(r.disk),
    network: ranking(r.network),
    battery_watts: r.battery_watts,
    battery_samples: r.battery_samples,
    battery_temperature: r.battery_temperature,
    temperature_samples: r.temperature_samples,
  });
}

// Folds back-end samples into the hourly store and writes it, newest records first within the
// size cap. A failed write throws: the caller must not advance its cursor past these samples.
export function mergeHourly(storage: Storage | null, samples: readonly HistorySample[], now: number, days: number): void {
  const records = new Map(readHourly(storage, now, days).map((r) => [r.time, r]));
  for (const sample of samples) {
    if (!isFiniteNumber(sample.time)) continue;
    const hour = Math.floor(sample.time / HOUR_MS) * HOUR_MS;
    const record = records.get(hour) ?? emptyHour(hour);
    records.set(hour, record);
    addToHour(record, sample);
  }
  const texts = [...records.values()].sort((a, b) => a.time - b.time).map(serialiseHour);
  let size = 2;
  let first = texts.length;
  while (first > 0 && size + texts[first - 1].length + 1 <= HOURLY_CAP_CHARS) {
    first -= 1;
    size += texts[first].length + 1;
  }
  storage?.setItem(HOURLY_KEY, `[${texts.slice(first).join(',')}]`);
}

// ---- report ----

export interface MetricSummary {
  average: number | null;
  first_half: number | null;
  second_half: number | null;
  change: number | null;
}

export interface HistoryReport {
  start: string;
  end: string;
  buckets: number;
  metrics: Record<Metric, MetricSummary>;
}

export function summarizeHistoryRange(buckets: readonly HistoryBucket[], start: number, end: number): HistoryReport {
  const taken = buckets.filter((b) => b.time >= start && b.time <= end);
  const midpoint = start + (end - start) / 2;
  const first = taken.filter((b) => b.time < midpoint);
  const second = taken.filter((b) => b.time >= midpoint);
  const summary = (metric: Metric): MetricSummary => {
    const a = averageOf(first, metric);
    const b = averageOf(second, metric);
    return { average: averageOf(taken, metric), first_half: a, second_half: b, change: a === null || b === null ? null : b - a };
  };
  return {
    start: new Date(start).toISOString(),
    end: new Date(end).toISOString(),
    buckets: taken.length,
    metrics: { cpu: summary('cpu'), memory: summary('memory'), disk: summary('disk'), network: summary('network') },
  };
}
