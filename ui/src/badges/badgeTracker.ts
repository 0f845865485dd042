// The badge rules that run in the page: which badge a finished scan, a disk-map scan, a view,
// a sort, a preview or an opened menu-bar panel earns. The back end's achievement store keeps
// what was earned; this module keeps only its own small counters in local storage. Every
// failure here is silent: a badge must never disturb the work that earned it.

import { invokeCommand } from '../shared/commands/invoke';
import { readStored, safeLocalStorage, storedRecord, writeStored } from '../shared/storage';

export const BADGES_KEY = 'jvq.badges.v1';
export const BADGE_EARNED_EVENT = 'jvq:badge-earned';
export const BADGE_PROGRESS_EVENT = 'jvq:badge-progress';

export interface BadgeCounters {
  previews: string[]; // path hashes, newest last
  sorts: string[];
  largeDays: string[]; // local dates, newest last
  panelDay: string;
  panelOpens: number;
}

const MAX_PREVIEWS = 20;
const MAX_LARGE_DAYS = 5;
const PANEL_OPENS_FOR_BADGE = 5;
const MAX_RESULT_VALUES = 200_000;
const MAX_RESULT_DEPTH = 4;
const MAX_TREE_NODES = 2_000_000;
const WHALE_BYTES = 10 * 1024 ** 3;
const STALE_SECS = 365 * 86_400;

// Scan kinds and what finishing one earns.
const SCAN_BADGES: Readonly<Record<string, readonly number[]>> = {
  large_files: [11],
  duplicates: [13],
  similar_images: [14],
  dev_junk: [16, 17, 18],
  browser: [19],
  snapshots: [20],
  chat_attachments: [22],
  uninstaller: [23],
};
// The scans whose figures count towards the streak and the web service's totals.
const COUNTED_SCANS: ReadonlySet<string> = new Set(['smart_care', 'duplicates', 'junk', 'large_files', 'dev_junk', 'similar_images']);
const VIEW_BADGES: Readonly<Record<string, number>> = { insights: 7, aimodels: 15, snapshots: 20, systemdata: 21, sellprep: 32 };
const SORTS_FOR_BADGE = ['size', 'name', 'modified'];

export const emptyCounters = (): BadgeCounters => ({ previews: [], sorts: [], largeDays: [], panelDay: '', panelOpens: 0 });

const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

export function parseCounters(text: string | null): BadgeCounters {
  const defaults = emptyCounters();
  const stored = storedRecord(text);
  if (!stored) return defaults;
  return {
    previews: strings(stored.previews).slice(-MAX_PREVIEWS),
    sorts: strings(stored.sorts),
    largeDays: strings(stored.largeDays).slice(-MAX_LARGE_DAYS),
    panelDay: typeof stored.panelDay === 'string' ? stored.panelDay : '',
    panelOpens: typeof stored.panelOpens === 'number' && Number.isFinite(stored.panelOpens) ? stored.panelOpens : 0,
  };
}

// 32-bit FNV-1a over the UTF-16 code units, written in base 36: a path's stand-in that says
// nothing about the path.
export function fnv1a(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(36);
}

export const localDateText = (date: Date): string =>
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;

const SIZE_FIELDS = ['total_size', 'size', 'total_bytes', 'bytes', 'total_reclaimed', 'bytes_reclaimed'];

function sizeOf(record: Record<string, unknown>): number | null {
  for (const field of SIZE_FIELDS) {
    const value = record[field];
    if (typeof value === 'number' && Number.isFinite(value)) return Math.max(0, value);
  }
  return null;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

// Items and bytes of a scan result of any view's shape: a record without lists is one item of
// its size; lists and the lists inside records are walked, within fixed depth and value bounds
// so a huge result costs little.
export function countResult(result: unknown): { items: number; bytes: number } {
  let visited = 0;
  let items = 0;
  let bytes = 0;
  const walk = (value: unknown, depth: number): void => {
    if (depth > MAX_RESULT_DEPTH || visited >= MAX_RESULT_VALUES) return;
    visited += 1;
    if (Array.isArray(value)) {
      for (const element of value) walk(element, depth + 1);
      return;
    }
    if (!isRecord(value)) return;
    const lists = Object.values(value).filter(Array.isArray);
    if (lists.length === 0) {
      items += 1;
      bytes += sizeOf(value) ?? 0;
      return;
    }
    for (const list of lists) walk(list, depth + 1);
  };
  if (isRecord(result)) {
    visited += 1;
    for (const list of Object.values(result).filter(Array.isArray)) walk(list, 1);
    if (bytes === 0) bytes = sizeOf(result) ?? 0;
  } else {
    walk(result, 0);
  }
  return { items: Math.max(1, items), bytes: Math.max(1, Math.round(bytes)) };
}

export interface DiskNode {
  name?: string;
  size?: number;
  is_dir?: boolean;
  modified?: number | null;
  children?: DiskNode[] | null;
}

export interface DiskFindings {
  nodes: number;
  whale: boolean;
  stale: boolean;
  hidden: boolean;
}

// One pass over a disk-map tree, at most two million nodes, noting what the disk badges look for.
export function inspectTree(tree: DiskNode, nowSecs: number): DiskFindings {
  const found: DiskFindings = { nodes: 0, whale: false, stale: false, hidden: false };
  const pending: Array<[DiskNode, boolean]> = [[tree, true]];
  while (pending.length > 0 && found.nodes < MAX_TREE_NODES) {
    const [node, isRoot] = pending.pop()!;
    found.nodes += 1;
    if (!isRoot && typeof node.name === 'string' && node.name.startsWith('.')) found.hidden = true;
    if (!node.is_dir) {
      if ((node.size ?? 0) >= WHALE_BYTES) found.whale = true;
      if (typeof node.modified === 'number' && node.modified < nowSecs - STALE_SECS) found.stale = true;
    }
    if (Array.isArray(node.children)) for (const child of node.children) pending.push([child, false]);
  }
  return found;
}

// The badges a finished disk-map scan earns.
export function diskScanBadges(findings: DiskFindings, path: string, localHour: number): number[] {
  const earned = [1];
  if (findings.whale) earned.push(12);
  if (findings.stale) earned.push(24);
  if (findings.hidden) earned.push(25);
  const whole = path === '/' || path === '~';
  if (!whole) earned.push(49);
  else if (localHour < 4) earned.push(27);
  else if (localHour === 5 || localHour === 6) earned.push(28);
  return earned;
}

export interface BadgeTrackerDeps {
  record: (badge: number) => Promise<unknown>;
  recordScan: (files: number, bytes: number, secs: number) => Promise<unknown>;
  sync: () => Promise<unknown>;
  storage: () => Storage | null;
  now: () => Date;
  emit: (type: string, detail?: unknown) => void;
}

export type BadgeTracker = ReturnType<typeof createBadgeTracker>;

export function createBadgeTracker(deps: BadgeTrackerDeps) {
  const counters = () => parseCounters(readStored(deps.storage(), BADGES_KEY));
  const save = (next: BadgeCounters) => writeStored(deps.storage(), BADGES_KEY, JSON.stringify(next));
  const wholeSecs = (secs: unknown) => Math.max(1, typeof secs === 'number' && Number.isFinite(secs) ? Math.round(secs) : 1);

  const awardBadge = async (badge: number): Promise<void> => {
    try {
      if ((await deps.record(badge)) === true) deps.emit(BADGE_EARNED_EVENT, badge);
    } catch {
      // the store refused or could not save; the rule will fire again next time
    }
  };

  const syncBadges = async (): Promise<void> => {
    try {
      await deps.sync();
    } catch {
      // offline or not opted in: the summary simply stays as it was
    }
    deps.emit(BADGE_PROGRESS_EVENT);
  };

  const recordScan = async (items: number, bytes: number, secs: number): Promise<void> => {
    try {
      await deps.recordScan(items, bytes, secs);
    } catch {
      return;
    }
    await syncBadges();
  };

  const onScanCompleted = async (kind: string, result: unknown, secs?: number): Promise<void> => {
    const awards: Array<Promise<void>> = (SCAN_BADGES[kind] ?? []).map(awardBadge);
    if (kind === 'large_files') {
      const state = counters();
      const today = localDateText(deps.now());
      if (!state.largeDays.includes(today)) {
        state.largeDays = [...state.largeDays, today].slice(-MAX_LARGE_DAYS);
        save(state);
      }
      if (state.largeDays.length >= MAX_LARGE_DAYS) awards.push(awardBadge(12));
    }
    await Promise.all(awards);
    if (!COUNTED_SCANS.has(kind)) return;
    const { items, bytes } = countResult(result);
    await recordScan(items, bytes, wholeSecs(secs));
  };

  const onDiskScan = async (tree: DiskNode, path: string, secs: number): Promise<void> => {
    const now = deps.now();
    const findings = inspectTree(tree, Math.floor(now.getTime() / 1000));
    await Promise.all(diskScanBadges(findings, path, now.getHours()).map(awardBadge));
    await recordScan(findings.nodes, Math.max(0, Math.round(tree.size ?? 0)), wholeSecs(secs));
  };

  const onViewOpened = (view: string): Promise<void> =>
    Object.hasOwn(VIEW_BADGES, view) ? awardBadge(VIEW_BADGES[view]) : Promise.resolve();

  const onSortField = (field: string): Promise<void> => {
    const state = counters();
    if (!state.sorts.includes(field)) {
      state.sorts = [...state.sorts, field];
      save(state);
    }
    return SORTS_FOR_BADGE.every((f) => state.sorts.includes(f)) ? awardBadge(9) : Promise.resolve();
  };

  const onPreview = async (path: string): Promise<void> => {
    const awards = [awardBadge(10)];
    const hash = fnv1a(path);
    const state = counters();
    if (!state.previews.includes(hash)) {
      state.previews = [...state.previews, hash].slice(-MAX_PREVIEWS);
      save(state);
      if (state.previews.length >= MAX_PREVIEWS) awards.push(awardBadge(34));
    }
    await Promise.all(awards);
  };

  const onPanelOpened = (): Promise<void> => {
    const state = counters();
    const today = localDateText(deps.now());
    if (state.panelDay !== today) {
      state.panelDay = today;
      state.panelOpens = 0;
    }
    state.panelOpens += 1;
    save(state);
    return state.panelOpens >= PANEL_OPENS_FOR_BADGE ? awardBadge(33) : Promise.resolve();
  };

  return { awardBadge, syncBadges, onScanCompleted, onDiskScan, onViewOpened, onSortField, onPreview, onPanelOpened };
}

// The page's tracker, talking to the achievement store.
export const badgeTracker: BadgeTracker = createBadgeTracker({
  record: (badge) => invokeCommand('record_achievement', { badge }),
  recordScan: (files, bytes, secs) => invokeCommand('record_achievement_scan', { files, bytes, secs }),
  sync: () => invokeCommand('sync_achievements', { force: false }),
  storage: safeLocalStorage,
  now: () => new Date(),
  emit: (type, detail) => window.dispatchEvent(detail === undefined ? new Event(type) : new CustomEvent(type, { detail })),
});
