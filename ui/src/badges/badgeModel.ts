// The achievements summary as the back end answers it, the earned set the view shows, the
// badge pages and the share links of the nine networks.

import { badgeCatalog, GRANDMASTER, SERVER_BADGES } from './badgeCatalog';
import { WEB_SERVICE_BASE } from '../shared/scan/usageReport';

export interface ServerProgress {
  current_streak?: number;
  scanned_today?: boolean;
  streak?: number;
  total_days?: number;
  total_scans?: number;
  active_streak?: number;
}

export interface AchievementsSummary {
  opted_in: boolean;
  local: number[];
  earned_at: Record<string, number>;
  server: { earned?: number[]; progress?: ServerProgress } | null;
  share_urls: Record<string, string>;
  streak: { current: number; today: boolean; waiting: boolean } | null;
}

const numbers = (value: unknown): number[] => (Array.isArray(value) ? value.filter((v): v is number => typeof v === 'number') : []);
const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function stringMap<T>(value: unknown, keep: (v: unknown) => v is T): Record<string, T> {
  const out: Record<string, T> = Object.create(null);
  if (isRecord(value)) for (const [k, v] of Object.entries(value)) if (keep(v)) out[k] = v;
  return out;
}

// A reply of any shape reads as a summary; what is missing reads as nothing earned.
export function readSummary(value: unknown): AchievementsSummary {
  const raw = isRecord(value) ? value : {};
  const server = isRecord(raw.server) ? raw.server : null;
  const streak = isRecord(raw.streak) ? raw.streak : null;
  return {
    opted_in: raw.opted_in === true,
    local: numbers(raw.local),
    earned_at: stringMap(raw.earned_at, (v): v is number => typeof v === 'number'),
    server: server && {
      earned: numbers(server.earned),
      progress: isRecord(server.progress) ? (server.progress as ServerProgress) : {},
    },
    share_urls: stringMap(raw.share_urls, (v): v is string => typeof v === 'string'),
    streak: streak && {
      current: typeof streak.current === 'number' ? streak.current : 0,
      today: streak.today === true,
      waiting: streak.waiting === true,
    },
  };
}

// What this Mac earned (without the badges only the web service may confirm), what the web
// service confirmed, and the grand badge once every other one is there.
export function earnedBadges(summary: AchievementsSummary): Set<number> {
  const earned = new Set<number>(summary.local.filter((id) => !SERVER_BADGES.has(id) && id !== GRANDMASTER));
  for (const id of summary.server?.earned ?? []) earned.add(id);
  if (badgeCatalog.every((b) => b.id === GRANDMASTER || earned.has(b.id))) earned.add(GRANDMASTER);
  return earned;
}

// Seconds since the epoch at which a shown badge was earned; the grand badge without a date of
// its own takes the latest one.
export function earnedAt(summary: AchievementsSummary, id: number): number | null {
  const own = summary.earned_at[String(id)];
  if (typeof own === 'number') return own;
  if (id !== GRANDMASTER) return null;
  const all = Object.values(summary.earned_at);
  return all.length > 0 ? Math.max(...all) : null;
}

// The most recently earned of the shown badges, or null.
export function latestEarned(summary: AchievementsSummary, earned: ReadonlySet<number>): number | null {
  let best: number | null = null;
  let bestAt = -Infinity;
  for (const id of earned) {
    const at = earnedAt(summary, id) ?? -Infinity;
    if (best === null || at > bestAt) [best, bestAt] = [id, at];
  }
  return best;
}

export function badgeSlug(name: string): string {
  return name
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

export const badgePageUrl = (name: string): string => `${WEB_SERVICE_BASE}/badge/${badgeSlug(name)}`;

export interface SharePlatform {
  id: string;
  label: string;
  // Whether the network takes the post in its address; the others get it through the clipboard.
  prefilled: boolean;
  url: (post: string, address: string) => string;
}

const q = encodeURIComponent;

export const sharePlatforms: readonly SharePlatform[] = [
  { id: 'x', label: 'X', prefilled: true, url: (post) => `https://x.com/intent/post?text=${q(post)}` },
  { id: 'instagram', label: 'Instagram', prefilled: false, url: () => 'https://www.instagram.com/' },
  { id: 'facebook', label: 'Facebook', prefilled: true, url: (post, address) => `https://www.facebook.com/sharer/sharer.php?u=${q(address)}&quote=${q(post)}` },
  { id: 'linkedin', label: 'LinkedIn', prefilled: true, url: (post) => `https://www.linkedin.com/feed/?shareActive=true&text=${q(post)}` },
  { id: 'reddit', label: 'Reddit', prefilled: true, url: (post, address) => `https://www.reddit.com/submit?url=${q(address)}&title=${q(post)}` },
  { id: 'tiktok', label: 'TikTok', prefilled: false, url: () => 'https://www.tiktok.com/' },
  { id: 'threads', label: 'Threads', prefilled: true, url: (post) => `https://www.threads.net/intent/post?text=${q(post)}` },
  { id: 'bluesky', label: 'Bluesky', prefilled: true, url: (post) => `https://bsky.app/intent/compose?text=${q(post)}` },
  { id: 'peerlist', label: 'Peerlist', prefilled: false, url: () => 'https://peerlist.io/scroll' },
];

// The sharing badges the saved post links earn.
export function shareBadges(shareUrls: Readonly<Record<string, string>>): number[] {
  const saved = Object.keys(shareUrls);
  const earned: number[] = [];
  if (saved.includes('x')) earned.push(35);
  if (saved.includes('linkedin') || saved.includes('peerlist')) earned.push(36);
  if (saved.length >= 3) earned.push(37);
  return earned;
}
