// The popover's shapes of the back end's replies and the small rules it shows them by.

import { failureText } from '../shared/commands/failureText';
// The popover's schedule is the back end's record, as the command wrappers type it.
import type { CleanupSchedule } from '../shared/commands/wrappers';
export type { CleanupSchedule };
import { formatBytes, isolateForRtl } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';

export interface Snapshot {
  chip: string;
  cores: number;
  core_loads: (number | null)[];
  gpu: number | null;
  cpu: { total: number | null; user: number | null; system: number | null };
  memory: { used_percent: number | null; used: number; total: number; app: number; wired: number; compressed: number; free: number };
  network: { available: boolean; upload_bps: number | null; download_bps: number | null };
  disk_io: { available: boolean; read_bps: number | null; write_bps: number | null };
  power: {
    has_battery: boolean;
    percent: number;
    summary: string;
    state: string;
    source: string;
    watts: number | null;
    cycle_count: number | null;
    health_percent: number | null;
  };
}

export interface Recommendation {
  title: string;
  detail: string;
  action_label?: string | null;
  view?: string | null;
}

export interface HealthSummary {
  verdict: 'good' | 'fair' | 'poor';
  reasons: string[];
  pressure: string;
  thermal: string;
  disk_available: number;
  disk_total: number;
  recommendation: Recommendation | null;
}

export interface Sensors {
  cpu_temp_c: number | null;
  fans_rpm: number[];
}

export interface Volume {
  name: string;
  path: string;
  is_boot: boolean;
  is_network: boolean;
}

export interface Connectivity {
  wifi: { connected: boolean; ssid: string | null; rssi: number | null; bars: number; phy_mode: string | null };
  bluetooth: { name: string; battery_percent: number | null }[];
}

export interface AppUsage {
  pid: number;
  name: string;
  cpu: number;
  memory: number;
  quittable: boolean;
}


export type Tone = 'good' | 'caution' | 'bad';
export type DetailKind = 'disk' | 'memory' | 'battery' | 'cpu' | 'network';

export const POLL_MS = 4000;
export const CONNECTIVITY_POLL_MS = 30000;
export const DETAIL_CLOSE_MS = 220;
export const MAX_DEVICES = 3;
export const CONFIRM_ARMED_MS = 3000;
export const SWITCH_ARMED_MS = 4000;
export const STATUS_MS = 5000;
export const PURGE_SETTLE_MS = 1200;
export const QUIT_REFRESH_MS = 800;

export const DEFAULT_SCHEDULE: CleanupSchedule = {
  enabled: true,
  interval: 'weekly',
  hour: 2,
  minute: 0,
  cleanup_type: 'junk',
  notify_on_completion: true,
};

export const temperatureTone = (celsius: number): Tone => (celsius >= 90 ? 'bad' : celsius >= 75 ? 'caution' : 'good');
export const deviceBatteryTone = (percent: number): Tone => (percent <= 10 ? 'bad' : percent <= 20 ? 'caution' : 'good');
export const signalTone = (bars: number): Tone => (bars >= 3 ? 'good' : bars === 2 ? 'caution' : 'bad');
export const coreLoadClass = (load: number): string => (load >= 85 ? 'hot' : load >= 60 ? 'warm' : 'cool');

export const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export const rateText = (bytesPerSecond: number | null | undefined): string =>
  isNumber(bytesPerSecond) ? isolateForRtl(`${formatBytes(Math.round(Math.max(0, bytesPerSecond)))}/s`) : '—';

export function verdictLabel(verdict: HealthSummary['verdict']): string {
  if (verdict === 'good') return t('health.verdictGood', 'Good');
  if (verdict === 'fair') return t('health.verdictFair', 'Fair');
  return t('health.verdictPoor', 'Needs attention');
}

export function pressureLabel(pressure: string): string {
  if (pressure === 'critical') return t('health.pressureCritical', 'Critical');
  if (pressure === 'warn') return t('health.pressureWarn', 'Elevated');
  return t('health.pressureNormal', 'Normal');
}

export function thermalLabel(thermal: string): string {
  if (thermal === 'critical') return t('health.thermalCritical', 'Critical');
  if (thermal === 'serious') return t('health.thermalSerious', 'Hot');
  if (thermal === 'fair') return t('health.thermalFair', 'Warm');
  return t('health.thermalNominal', 'Cool');
}

function typeLabel(type: string): string {
  if (type === 'smart-care') return t('health.typeSmartCare', 'Smart Care');
  if (type === 'junk') return t('health.typeJunk', 'Junk');
  if (type === 'both') return t('health.typeBoth', 'Junk + Smart Care');
  return type;
}

function intervalLabel(interval: string): string {
  if (interval === 'daily') return t('health.daily', 'Daily');
  if (interval === 'monthly') return t('health.monthly', 'Monthly');
  return t('health.weekly', 'Weekly');
}

// "Weekly at 2:00 AM · Junk": a 12-hour clock on which 0 and 12 read 12.
export function scheduleDescription(schedule: CleanupSchedule): string {
  const hour12 = schedule.hour % 12 === 0 ? 12 : schedule.hour % 12;
  return t('health.scheduleDesc', '{{every}} at {{hour}}:{{minute}} {{ampm}} · {{type}}', {
    every: intervalLabel(schedule.interval),
    hour: hour12,
    minute: String(schedule.minute).padStart(2, '0'),
    ampm: schedule.hour < 12 ? t('health.am', 'AM') : t('health.pm', 'PM'),
    type: typeLabel(schedule.cleanup_type),
  });
}

export type Device =
  | { kind: 'volume'; name: string; path: string }
  | { kind: 'bluetooth'; name: string; battery: number | null };

// External volumes first, Bluetooth devices filling the rest; how many did not fit.
export function connectedDevices(volumes: Volume[], connectivity: Connectivity | null): { shown: Device[]; more: number } {
  const all: Device[] = [
    ...volumes.map((v): Device => ({ kind: 'volume', name: v.name, path: v.path })),
    ...(connectivity?.bluetooth ?? []).map((b): Device => ({ kind: 'bluetooth', name: b.name, battery: b.battery_percent })),
  ];
  return { shown: all.slice(0, MAX_DEVICES), more: Math.max(0, all.length - MAX_DEVICES) };
}

export const externalVolumes = (volumes: Volume[]): Volume[] => volumes.filter((v) => !v.is_boot && !v.is_network);

// The message of a failed call without the leading "Error: " the back end may put before it.
export function failureMessage(error: unknown): string {
  return failureText(error).replace(/^Error: /, '');
}
