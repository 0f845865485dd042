// The System Monitor's shapes of the back end's replies and the small rules it shows them by:
// trends, the visit's export samples and their CSV, texts and the listeners' idle tracking.

import { formatNumber, isolateForRtl } from '../shared/commands/format';
import { readStored, writeStored } from '../shared/storage';
import { t } from '../shared/i18n/i18n';

export interface ProcessInfo {
  pid: number;
  name: string;
  cpu: number | null;
  memory: number;
}

export interface NamedRate {
  id: string;
  name: string | null;
  read_bps: number | null;
  write_bps: number | null;
}

export interface MonitorSnapshot {
  chip: string;
  cores: number;
  cpu: { user: number | null; system: number | null; total: number | null };
  memory: { total: number; app: number; wired: number; compressed: number; cached: number; free: number; used: number; used_percent: number | null };
  network: { available: boolean; download_bps: number | null; upload_bps: number | null };
  power: { has_battery: boolean; percent: number; state: string; source: string; summary: string; watts: number | null; temperature_c: number | null };
  disk_io: { available: boolean; read_bps: number | null; write_bps: number | null; devices: NamedRate[]; apps: NamedRate[] };
  system: { uptime_secs: number; thermal: string; load_avg: number[] };
  gpu: number | null;
  gpu_memory: number | null;
  app_cpu_power: { id: string; name: string; watts: number | null }[];
  app_gpu_activity: { id: string; name: string; milliseconds_per_second: number | null }[];
  app_neural_memory: { id: string; name: string; bytes: number }[];
  neural_engine_cores: number | null;
  core_loads: (number | null)[];
  top_processes: ProcessInfo[];
}

export type HealthStatus = 'healthy' | 'degraded' | 'unknown';

export interface HardwareHealth {
  battery: { cycle_count: number | null; max_capacity_percent: number | null; condition: string; status: HealthStatus } | null;
  disk: { model: string; smart_status: string; protocol: string; solid_state: boolean; status: HealthStatus };
}

export const unknownHardware = (): HardwareHealth => ({
  battery: null,
  disk: { model: '', smart_status: '', protocol: '', solid_state: false, status: 'unknown' },
});

export interface ProcessDetails {
  pid: number;
  name: string;
  parent_pid: number;
  elapsed: string;
  cpu_time: string;
  command_line: string | null;
  open_files: string[] | null;
  ports: string[] | null;
  signature: string | null;
}

export interface LocalListener {
  pid: number;
  name: string;
  address: string;
  port: number;
  local_only: boolean;
  project: string | null;
  has_established_clients: boolean;
}

export interface LocalContainer {
  id: string;
  name: string;
  image: string;
  state: string;
  ports: string;
  cpu: string | null;
  memory: string | null;
  network: string | null;
}

export interface SleepBlocker {
  pid: number;
  name: string;
  system: boolean;
  display: boolean;
  reasons: string[];
}

export interface SensorsReading {
  cpu_temp_c: number | null;
  gpu_temp_c: number | null;
  fans_rpm: number[];
  fan_count: number | null;
}

export interface AppUsage {
  pid: number;
  name: string;
  cpu: number | null;
  memory: number;
}

export interface NetworkApp {
  id: string;
  name: string;
  down_bps: number;
  up_bps: number;
}

export const TREND_POINTS = 40;
export const MAX_EXPORT_SAMPLES = 1000;
export const REFRESH_KEY = 'jvq.monitorRefreshSeconds';
export const REFRESH_CHOICES = [1, 3, 5] as const;

export function refreshSeconds(storage: Storage | null): number {
  const value = Number(readStored(storage, REFRESH_KEY));
  return (REFRESH_CHOICES as readonly number[]).includes(value) ? value : 1;
}

export const storeRefreshSeconds = (storage: Storage | null, seconds: number) => writeStored(storage, REFRESH_KEY, String(seconds));

// The newest TREND_POINTS values, newest last.
export const pushTrend = (trend: readonly number[], value: number): number[] => [...trend, value].slice(-TREND_POINTS);

export interface Trends {
  cpu: number[];
  gpu: number[];
  memory: number[];
  disk: number[];
  down: number[];
  up: number[];
  charge: number[];
  read: number[];
  write: number[];
}

export const emptyTrends = (): Trends => ({ cpu: [], gpu: [], memory: [], disk: [], down: [], up: [], charge: [], read: [], write: [] });

const finite = (value: number | null | undefined): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// One snapshot's effect on the trends: a reading that is missing empties its trend.
export function extendTrends(trends: Trends, s: MonitorSnapshot): Trends {
  const extend = (trend: number[], value: number | null, present: boolean) => (present && value !== null ? pushTrend(trend, value) : []);
  const diskRate = (finite(s.disk_io.read_bps) ?? 0) + (finite(s.disk_io.write_bps) ?? 0);
  return {
    cpu: pushTrend(trends.cpu, finite(s.cpu.total) ?? 0),
    gpu: extend(trends.gpu, finite(s.gpu), s.gpu !== null),
    memory: pushTrend(trends.memory, finite(s.memory.used_percent) ?? 0),
    disk: extend(trends.disk, diskRate, s.disk_io.available),
    down: extend(trends.down, finite(s.network.download_bps) ?? 0, s.network.available),
    up: extend(trends.up, finite(s.network.upload_bps) ?? 0, s.network.available),
    charge: extend(trends.charge, s.power.percent, s.power.has_battery),
    read: extend(trends.read, finite(s.disk_io.read_bps) ?? 0, s.disk_io.available),
    write: extend(trends.write, finite(s.disk_io.write_bps) ?? 0, s.disk_io.available),
  };
}

export interface MonitorSample {
  time: string;
  cpu_percent: number | null;
  cpu_user_percent: number | null;
  cpu_system_percent: number | null;
  memory_used_percent: number | null;
  memory_used_bytes: number;
  memory_total_bytes: number;
  network_down_bps: number | null;
  network_up_bps: number | null;
}

const twoDecimals = (value: number | null | undefined) => {
  const v = finite(value);
  return v === null ? null : Math.round(v * 100) / 100;
};
const whole = (value: number | null | undefined, available: boolean) => {
  const v = finite(value);
  return !available || v === null ? null : Math.round(v);
};

export function monitorSample(s: MonitorSnapshot, at: Date): MonitorSample {
  return {
    time: at.toISOString(),
    cpu_percent: twoDecimals(s.cpu.total),
    cpu_user_percent: twoDecimals(s.cpu.user),
    cpu_system_percent: twoDecimals(s.cpu.system),
    memory_used_percent: twoDecimals(s.memory.used_percent),
    memory_used_bytes: s.memory.used,
    memory_total_bytes: s.memory.total,
    network_down_bps: whole(s.network.download_bps, s.network.available),
    network_up_bps: whole(s.network.upload_bps, s.network.available),
  };
}

const csvHeader = ['Time', 'CPU %', 'CPU User %', 'CPU System %', 'Memory Used (bytes)', 'Memory Total (bytes)', 'Memory Used %',
  'Download (bytes/s)', 'Upload (bytes/s)'];

const csvField = (value: string | number | null): string =>
  value === null ? '' : typeof value === 'string' ? `"${value.replaceAll('"', '""')}"` : String(value);

export function samplesCsv(samples: readonly MonitorSample[]): string {
  const rows = samples.map((s) =>
    [s.time, s.cpu_percent, s.cpu_user_percent, s.cpu_system_percent, s.memory_used_bytes, s.memory_total_bytes, s.memory_used_percent,
      s.network_down_bps, s.network_up_bps].map(csvField).join(','),
  );
  return [csvHeader.join(','), ...rows].join('\n');
}

export const exportFileName = (now: Date, extension: 'csv' | 'json') =>
  `system-monitor-${now.toISOString().replaceAll(':', '-').replaceAll('.', '-')}.${extension}`;

export function uptimeText(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return t('monitor.unavailable', 'Unavailable');
  const days = Math.floor(seconds / 86_400);
  const hours = Math.floor((seconds % 86_400) / 3_600);
  const minutes = Math.floor((seconds % 3_600) / 60);
  if (days > 0)
    return days === 1
      ? t('monitor.uptimeDay', '{{days}} day, {{hours}} hr', { days, hours })
      : t('monitor.uptimeDays', '{{days}} days, {{hours}} hr', { days, hours });
  if (hours > 0) return t('monitor.uptimeHours', '{{hours}} hr {{minutes}} min', { hours, minutes });
  return t('monitor.uptimeMinutes', '{{minutes}} min', { minutes });
}

// Bytes per second with base 1,000 and one decimal; isolated on a right-to-left page like the
// shared sizes, so the unit stays after the number.
export function formatRate(bytesPerSecond: number | null | undefined): string {
  const v = Math.max(0, finite(bytesPerSecond) ?? 0);
  const units = ['B/s', 'KB/s', 'MB/s', 'GB/s'];
  let value = v;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return isolateForRtl(`${formatNumber(value, unit === 0 ? 0 : 1)} ${units[unit]}`);
}

// Megabytes: one decimal below 100 MB, none from 100 MB, gigabytes with one decimal from 1,000 MB.
export function formatMegabytes(bytes: number): string {
  const mb = bytes / 1_000_000;
  if (mb >= 1000) return isolateForRtl(`${formatNumber(mb / 1000, 1)} GB`);
  return isolateForRtl(`${formatNumber(mb, mb < 100 ? 1 : 0)} MB`);
}

// ---- listeners ----

export const IDLE_WINDOW_MS = 60_000;
export const IDLE_FORGET_GAP_MS = 30_000;

// When each idle project listener was first seen idle, kept across refreshes.
export interface IdleTracker {
  lastRefresh: number | null;
  since: Map<string, number>;
}

export const listenerKey = (l: LocalListener) => `${l.pid}|${l.address}|${l.port}`;

export function trackIdle(previous: IdleTracker, listeners: readonly LocalListener[] | null, now: number): IdleTracker {
  if (listeners === null || (previous.lastRefresh !== null && now - previous.lastRefresh > IDLE_FORGET_GAP_MS))
    return { lastRefresh: listeners === null ? null : now, since: listeners === null ? new Map() : firstSeen(new Map(), listeners, now) };
  return { lastRefresh: now, since: firstSeen(previous.since, listeners, now) };
}

function firstSeen(before: Map<string, number>, listeners: readonly LocalListener[], now: number): Map<string, number> {
  const since = new Map<string, number>();
  for (const l of listeners) {
    if (l.project === null || l.has_established_clients) continue;
    const key = listenerKey(l);
    since.set(key, before.get(key) ?? now);
  }
  return since;
}

// ---- charts ----

// A sparkline through `values` in a `width` × `height` box; a single point is a dot at the right edge.
export function sparkPoints(values: readonly number[], width: number, height: number, ceiling?: number): [number, number][] {
  if (values.length === 0) return [];
  const top = Math.max(1, ceiling ?? Math.max(...values));
  const y = (v: number) => height - 2 - (Math.min(Math.max(v, 0), top) / top) * (height - 4);
  if (values.length === 1) return [[width - 2, y(values[0])]];
  return values.map((v, i) => [(i / (values.length - 1)) * width, y(v)]);
}

// The Usage History line pieces: a point joins the line only when its bucket starts exactly
// where the previous one ended.
export function historyPieces(
  buckets: readonly { time: number; duration?: number; value: number | null }[],
  start: number,
  now: number,
  ceiling: number,
): [number, number][][] {
  const pieces: [number, number][][] = [];
  let previousEnd: number | null = null;
  for (const b of buckets) {
    if (b.value === null) {
      previousEnd = null;
      continue;
    }
    const x = Math.max(0, ((b.time - start) / Math.max(1, now - start)) * 224);
    const y = 46 - Math.min(44, (b.value / Math.max(1, ceiling)) * 44);
    if (previousEnd === b.time && pieces.length > 0) pieces[pieces.length - 1].push([x, y]);
    else pieces.push([[x, y]]);
    previousEnd = b.time + (b.duration ?? 300_000);
  }
  return pieces;
}
