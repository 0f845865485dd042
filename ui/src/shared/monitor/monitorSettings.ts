// The monitor's alert and menu-bar settings. Only the page keeps them; the main window pushes
// them to the back end at every start, so whatever is stored here must already be a value the
// back end accepts.

import type { MenubarMetric, MonitorSettings } from '../commands/wrappers';
import { readStored, safeLocalStorage, writeStored } from '../storage';

export const MONITOR_SETTINGS_KEY = 'jvq.monitorSettings';
export const menubarMetricIds: readonly MenubarMetric[] = ['cpu', 'memory', 'gpu', 'battery', 'disk', 'network', 'temperature'];
export const MAX_MENUBAR_METRICS = 4;

export const defaultMonitorSettings = (): MonitorSettings => ({
  cpu_threshold: 0,
  mem_threshold: 0,
  menubar_stats: false,
  menubar_metrics: ['cpu', 'memory', 'gpu'],
});

// 0 means the alert is off; an alert that is on fires somewhere from 50 to 100 percent.
function threshold(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  const rounded = Math.round(value);
  return rounded <= 0 ? 0 : Math.min(100, Math.max(50, rounded));
}

const isMetric = (id: unknown): id is MenubarMetric => menubarMetricIds.includes(id as MenubarMetric);

function metrics(value: unknown): MenubarMetric[] {
  const list = Array.isArray(value) ? value : [];
  const kept = [...new Set(list.filter(isMetric))];
  return kept.length > 0 ? kept.slice(0, MAX_MENUBAR_METRICS) : defaultMonitorSettings().menubar_metrics;
}

export function normaliseMonitorSettings(value: unknown): MonitorSettings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return defaultMonitorSettings();
  const record = value as Record<string, unknown>;
  return {
    cpu_threshold: threshold(record.cpu_threshold),
    mem_threshold: threshold(record.mem_threshold),
    menubar_stats: record.menubar_stats === true,
    menubar_metrics: metrics(record.menubar_metrics),
  };
}

function parsed(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null; // a damaged entry reads as nothing stored
  }
}

export const monitorSettingsStore = {
  read(storage: Storage | null = safeLocalStorage()): MonitorSettings {
    return normaliseMonitorSettings(parsed(readStored(storage, MONITOR_SETTINGS_KEY)));
  },
  write(settings: MonitorSettings, storage: Storage | null = safeLocalStorage()): void {
    writeStored(storage, MONITOR_SETTINGS_KEY, JSON.stringify(settings));
  },
};
