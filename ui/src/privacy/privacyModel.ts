// The Privacy Audit's replies as the back end sends them, and what the view derives from them:
// the shared filter, the notes above a tab, and the rows left after a site is cleared.

import { textMatches } from '../shared/lists/sorting';

export type PrivacyTab = 'protections' | 'recent' | 'wifi' | 'permissions' | 'cleanup';
export const PRIVACY_TABS: readonly PrivacyTab[] = ['protections', 'recent', 'wifi', 'permissions', 'cleanup'];

export interface Protection {
  id: string;
  state: string; // "on", "off"; anything else could not be read
  version?: string | null;
  updated_secs?: number | null;
}

export interface RecentList {
  label: string;
  path: string;
  item_count?: number | null;
  names: string[];
  size: number;
  modified?: number | null;
}
export interface RecentItems {
  lists: RecentList[];
  message?: string | null;
}

export interface WifiNetwork {
  ssid: string;
  security?: string | null;
  added_at?: number | null;
  last_connected?: number | null;
  connected: boolean;
}
export interface WifiHistory {
  networks: WifiNetwork[];
  names_only: boolean;
  message?: string | null;
}

export interface TccEntry {
  scope: string;
  service: string;
  service_label: string;
  client: string;
  status: string;
  last_modified?: number | null;
}
export interface TccPermissions {
  entries: TccEntry[];
  message: string | null;
  needs_full_disk_access: boolean;
}

export interface SiteData {
  browser: string;
  profile: string;
  host: string;
  paths: string[];
  size: number;
  running: boolean;
}

export interface PrivacyReplies {
  protections: Protection[] | null;
  recent: RecentItems | null;
  wifi: WifiHistory | null;
  permissions: TccPermissions | null;
  cleanup: SiteData[] | null;
}

export const noReplies: PrivacyReplies = { protections: null, recent: null, wifi: null, permissions: null, cleanup: null };

// The filter as it is compared: trimmed and lower-cased; empty matches everything.
export const filterNeedle = (filter: string): string => filter.trim().toLowerCase();

export const matchesAny = (needle: string, fields: readonly (string | null | undefined)[]): boolean =>
  needle === '' || fields.some((field) => typeof field === 'string' && textMatches(field, needle));

export const filterRecentLists = (lists: readonly RecentList[], filter: string): RecentList[] =>
  lists.filter((list) => matchesAny(filterNeedle(filter), [list.label, ...list.names]));

export const filterNetworks = (networks: readonly WifiNetwork[], filter: string): WifiNetwork[] =>
  networks.filter((network) => matchesAny(filterNeedle(filter), [network.ssid]));

export const filterPermissions = (entries: readonly TccEntry[], filter: string): TccEntry[] =>
  entries.filter((entry) => matchesAny(filterNeedle(filter), [entry.client, entry.service_label]));

export const filterSites = (sites: readonly SiteData[], filter: string): SiteData[] =>
  sites.filter((site) => matchesAny(filterNeedle(filter), [site.host, site.browser]));

// Which note stands under the tabs: none, or the key of its text.
export type TabHint = 'fda' | 'partial' | 'unreadable' | null;

export function tabHint(tab: PrivacyTab, replies: PrivacyReplies): TabHint {
  if (tab === 'recent') return replies.recent?.message ? 'fda' : null;
  if (tab !== 'permissions' || !replies.permissions) return null;
  const permissions = replies.permissions;
  if (permissions.needs_full_disk_access) return 'fda';
  if (!permissions.message) return null;
  return permissions.entries.length > 0 ? 'partial' : 'unreadable';
}

// The optional Wi-Fi columns, shown only when some network has the value.
export function wifiColumns(networks: readonly WifiNetwork[]) {
  const has = (value: (n: WifiNetwork) => unknown) => networks.some((n) => value(n) !== null && value(n) !== undefined);
  return { security: has((n) => n.security), savedOn: has((n) => n.added_at), lastConnected: has((n) => n.last_connected) };
}

export const siteActionKey = (site: SiteData): string => `site:${site.browser}:${site.host}`;

// The list after a site was cleared: every row of that browser, profile and host goes.
export const withoutSite = (sites: readonly SiteData[], cleared: SiteData): SiteData[] =>
  sites.filter((s) => !(s.browser === cleared.browser && s.profile === cleared.profile && s.host === cleared.host));

// The first three names of a list for its Examples column.
export const exampleNames = (list: RecentList): string[] => list.names.slice(0, 3);
