// The storage-insights report as the page reads it, and the pure steps of the view: quick
// actions, the paths a cleanup sends, the checks for groups matched by samples, and taking
// removed files out of the report.

import type { JunkItem } from '../junk/junkModel';
import { itemCleanPaths } from '../junk/junkModel';
import { isRemovable, type LargeFile } from '../large/largeFilesModel';

export type Safety = 'safe' | 'review';

export interface CategorySummary {
  count: number;
  total_size: number;
  safety: Safety;
}

export interface InsightsFile {
  path: string;
  name: string;
  size: number;
  modified: number | null;
  tracked_git_asset?: boolean;
  reclaimable?: number;
}

export interface InsightsGroup {
  hash: string;
  size: number;
  original: InsightsFile;
  duplicates: InsightsFile[];
  wasted_space: number;
  verified: boolean;
}

export type Tier = '3mo' | '6mo' | '1yr';

export interface StaleItem {
  path: string;
  name: string;
  size: number;
  modified: number | null;
  age_days: number;
  tier: Tier;
  removable?: boolean;  // false: a name that is not UTF-8 (see notRemovable)
}

// The report's large files are the records the Large Files scan lists.
export type LargeFileItem = LargeFile;

// A row whose name is not UTF-8 is shown and never offered for removal, as in Large Files.
export const notRemovable = (row: { removable?: boolean }): boolean => !isRemovable(row);

export interface StorageInsights {
  duplicates: CategorySummary;  // the verified groups: their number and wasted space
  duplicate_groups: InsightsGroup[];  // both kinds, at most 200
  sampled_duplicates?: CategorySummary;  // the groups matched by samples, counted apart
  duplicate_unread_files?: number;  // files the comparison could not read
  stale: { over_3_months: CategorySummary; over_6_months: CategorySummary; over_1_year: CategorySummary; items: StaleItem[] };
  caches: CategorySummary;
  logs: CategorySummary;
  junk_items: JunkItem[];
  app_caches?: CategorySummary;
  large_files: CategorySummary;
  large_file_items: LargeFileItem[];
  total_safe_reclaimable: number;
}

export interface InsightsProgress {
  phase: string;
  label: string;
  completed: number;
  total: number;
  elapsed_ms: number;
  sub_done: number;
  sub_total: number;
}

export const isInsightsProgress = (value: unknown): value is InsightsProgress =>
  typeof value === 'object' && value !== null && typeof (value as InsightsProgress).phase === 'string';

// The bar of the analysis: finished phases plus the share of the duplicates phase done.
export function progressShare(progress: InsightsProgress | null): number {
  const total = progress && progress.total > 0 ? progress.total : 5;
  if (!progress) return 0;
  const sub = progress.sub_total > 0 ? Math.min(1, progress.sub_done / progress.sub_total) : 0;
  return Math.min(1, (progress.completed + sub) / total);
}

export const staleTotals = (report: StorageInsights): { count: number; size: number } => {
  const tiers = [report.stale.over_3_months, report.stale.over_6_months, report.stale.over_1_year];
  return { count: tiers.reduce((n, s) => n + s.count, 0), size: tiers.reduce((n, s) => n + s.total_size, 0) };
};

export const tierSummary = (report: StorageInsights, tier: Tier): CategorySummary =>
  tier === '1yr' ? report.stale.over_1_year : tier === '6mo' ? report.stale.over_6_months : report.stale.over_3_months;

// What "Clean safe junk" removes: every safe item's targets, or its path when it has none, as
// the Junk view and the command-line tool send them. Sending only the path of an item that
// stands for several folders would clean less than the dialog promised.
export function safeJunkPaths(items: readonly JunkItem[]): string[] {
  const paths: string[] = [];
  const seen = new Set<string>();
  for (const item of items) {
    if (!item.safe_default) continue;
    for (const path of itemCleanPaths(item)) {
      if (seen.has(path)) continue;
      seen.add(path);
      paths.push(path);
    }
  }
  return paths;
}

export const safeJunkCount = (items: readonly JunkItem[]): number => items.filter((i) => i.safe_default).length;

export type QuickActionId = 'duplicates' | 'stale' | 'cachesLogs' | 'appCaches' | 'large';

export interface QuickAction {
  id: QuickActionId;
  size: number;
  count: number;
  safety: Safety;
}

export const QUICK_ACTION_MINIMUM = 104857600;

// The three largest findings above 100 MiB; App Caches only when another view can be opened.
export function quickActions(report: StorageInsights, canNavigate: boolean): QuickAction[] {
  const stale = staleTotals(report);
  const candidates: QuickAction[] = [
    { id: 'duplicates', size: report.duplicates.total_size, count: report.duplicates.count, safety: report.duplicates.safety },
    { id: 'stale', size: stale.size, count: stale.count, safety: report.stale.over_3_months.safety },
    { id: 'cachesLogs', size: report.caches.total_size + report.logs.total_size, count: safeJunkCount(report.junk_items), safety: 'safe' },
  ];
  if (canNavigate) candidates.push({ id: 'appCaches', size: report.app_caches?.total_size ?? 0, count: report.app_caches?.count ?? 0, safety: 'safe' });
  candidates.push({ id: 'large', size: report.large_files.total_size, count: report.large_file_items.length, safety: report.large_files.safety });
  return candidates
    .filter((c) => c.size > QUICK_ACTION_MINIMUM)
    .sort((a, b) => b.size - a.size)
    .slice(0, 3);
}

export type Marks = Record<string, boolean>;

export const groupFiles = (group: InsightsGroup): InsightsFile[] => [group.original, ...group.duplicates];

export const isMarked = (marks: Marks, path: string): boolean => marks[path] === true;

// Every duplicate marked and every original left, or nothing marked.
export function markAllDuplicates(groups: readonly InsightsGroup[], on: boolean): Marks {
  const marks: Marks = {};
  if (!on) return marks;
  for (const group of groups) for (const file of group.duplicates) marks[file.path] = true;
  return marks;
}

export function groupState(group: InsightsGroup, marks: Marks): 'none' | 'some' | 'all' {
  const marked = group.duplicates.filter((f) => isMarked(marks, f.path)).length;
  return marked === 0 ? 'none' : marked === group.duplicates.length ? 'all' : 'some';
}

export function markGroup(group: InsightsGroup, marks: Marks, on: boolean): Marks {
  const next = { ...marks };
  delete next[group.original.path];
  for (const file of group.duplicates) {
    if (on) next[file.path] = true;
    else delete next[file.path];
  }
  return next;
}

export interface MarkedSummary {
  count: number;
  size: number;  // each marked file counts its group's size
  keptMarked: number;  // groups whose original is marked
  noneLeft: boolean;  // some group has every file marked
}

export function markedSummary(groups: readonly InsightsGroup[], marks: Marks): MarkedSummary {
  let count = 0;
  let size = 0;
  let keptMarked = 0;
  let noneLeft = false;
  for (const group of groups) {
    const files = groupFiles(group);
    const marked = files.filter((f) => isMarked(marks, f.path)).length;
    count += marked;
    size += marked * group.size;
    if (isMarked(marks, group.original.path)) {
      keptMarked += 1;
      if (marked === files.length) noneLeft = true;
    }
  }
  return { count, size, keptMarked, noneLeft };
}

export interface VerifyRequest {
  original: string;
  duplicates: string[];
}

// Marked files split into those deleted as they are and full-hash checks of groups matched by
// samples: each check keeps the first unmarked file of the group as its reference.
export function deletionPlan(groups: readonly InsightsGroup[], marks: Marks): { direct: string[]; checks: VerifyRequest[] } {
  const direct: string[] = [];
  const checks: VerifyRequest[] = [];
  for (const group of groups) {
    const files = groupFiles(group);
    const marked = files.filter((f) => isMarked(marks, f.path)).map((f) => f.path);
    if (marked.length === 0) continue;
    if (group.verified !== false) {
      direct.push(...marked);
      continue;
    }
    const reference = files.find((f) => !isMarked(marks, f.path))?.path ?? group.original.path;
    checks.push({ original: reference, duplicates: marked.filter((p) => p !== reference) });
  }
  return { direct, checks };
}

const reclaimableOf = (file: InsightsFile): number => (typeof file.reclaimable === 'number' ? file.reclaimable : file.size);

// What a group adds to the summary of its kind; a group left with fewer than two files adds nothing.
const groupShare = (group: InsightsGroup | null): { count: number; size: number } =>
  group === null ? { count: 0, size: 0 } : { count: 1, size: group.wasted_space };

// `summary` less what the changed rows took away. The summaries describe everything found, also
// beyond the 200 listed rows, so they are corrected rather than summed again from the lists.
function lessBy(summary: CategorySummary, count: number, size: number): CategorySummary {
  return { ...summary, count: Math.max(0, summary.count - count), total_size: Math.max(0, summary.total_size - size) };
}

// The report without `removed`: groups rebuilt from their remaining files (fewer than two: gone),
// the lists without the paths, the duplicate and large-file summaries less what left them, each
// summary of its own kind (a group matched by samples never touches the verified figures). The
// tier, cache and log figures and the safe total stay until the next analysis.
export function withoutPaths(report: StorageInsights, removed: readonly string[]): StorageInsights {
  const gone = new Set(removed);
  const groups: InsightsGroup[] = [];
  const taken = { verified: { count: 0, size: 0 }, sampled: { count: 0, size: 0 } };
  for (const group of report.duplicate_groups) {
    const files = groupFiles(group);
    const left = files.filter((f) => !gone.has(f.path));
    if (left.length === files.length) {
      groups.push(group);
      continue;
    }
    const [original, ...duplicates] = left;
    const rebuilt = left.length < 2 ? null : { ...group, original, duplicates, wasted_space: duplicates.reduce((n, f) => n + reclaimableOf(f), 0) };
    if (rebuilt) groups.push(rebuilt);
    const before = groupShare(group);
    const after = groupShare(rebuilt);
    const kind = group.verified === false ? taken.sampled : taken.verified;
    kind.count += before.count - after.count;
    kind.size += before.size - after.size;
  }
  const largeGone = report.large_file_items.filter((f) => gone.has(f.path));
  return {
    ...report,
    duplicate_groups: groups,
    duplicates: lessBy(report.duplicates, taken.verified.count, taken.verified.size),
    ...(report.sampled_duplicates && { sampled_duplicates: lessBy(report.sampled_duplicates, taken.sampled.count, taken.sampled.size) }),
    stale: { ...report.stale, items: report.stale.items.filter((i) => !gone.has(i.path)) },
    junk_items: report.junk_items.filter((i) => !gone.has(i.path)),
    large_file_items: report.large_file_items.filter((f) => !gone.has(f.path)),
    large_files: lessBy(report.large_files, largeGone.length, largeGone.reduce((n, f) => n + f.size, 0)),
  };
}

export interface DiskCategory {
  id: string;
  label: string;
  size: number;
}

export interface DiskBreakdown {
  volume_name: string;
  total: number;
  used: number;
  free: number;
  categories: DiskCategory[];
}

export const DISK_COLOURS: Readonly<Record<string, string>> = {
  photos: '#bf5af2',
  developer: '#0a84ff',
  applications: '#30d158',
  documents: '#ff9f0a',
  caches: '#ff453a',
  macos: '#64d2ff',
  other: '#5e5ce6',
};
