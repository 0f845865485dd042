// The free-space history behind the sidebar's trend: one entry per local calendar day, the
// latest 30 days, kept in local storage. Each reading of the day overwrites that day's entry.

import { readStored, writeStored } from '../shared/storage';
import type { DiskUsage } from './diskUsage';

export const DISK_TREND_KEY = 'brisklane.diskTrend.v1';
export const TREND_DAYS = 30;

export interface TrendEntry {
  day: string; // local date, "2026-03-07"
  available: number; // the reading's finder_available, bytes
  used: number;
  total: number;
}

const two = (n: number) => String(n).padStart(2, '0');

export const localDay = (at: Date): string => `${String(at.getFullYear()).padStart(4, '0')}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;

const isEntry = (value: unknown): value is TrendEntry => {
  if (typeof value !== 'object' || value === null) return false;
  const e = value as Record<string, unknown>;
  return typeof e.day === 'string' && typeof e.available === 'number' && typeof e.used === 'number' && typeof e.total === 'number';
};

// What is stored, with malformed entries dropped; text that is not a JSON list reads as empty.
export function readDiskTrend(storage: Storage | null): TrendEntry[] {
  const text = readStored(storage, DISK_TREND_KEY);
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter(isEntry).map(({ day, available, used, total }) => ({ day, available, used, total })) : [];
  } catch {
    return [];
  }
}

export function recordDiskTrend(reading: DiskUsage, storage: Storage | null, now: Date = new Date()): TrendEntry[] {
  const today: TrendEntry = { day: localDay(now), available: reading.finder_available, used: reading.used, total: reading.total };
  const others = readDiskTrend(storage).filter((e) => e.day !== today.day);
  const list = [...others, today].sort((a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0)).slice(-TREND_DAYS);
  writeStored(storage, DISK_TREND_KEY, JSON.stringify(list));
  return list;
}
