import { describe, expect, it } from 'vitest';
import {
  filterPermissions, filterRecentLists, filterSites, noReplies, tabHint, wifiColumns, withoutSite,
  type PrivacyReplies, type SiteData, type TccPermissions, type WifiNetwork,
} from './privacyModel';

const permissions = (p: Partial<TccPermissions>): PrivacyReplies => ({
  ...noReplies,
  permissions: { entries: [], message: null, needs_full_disk_access: false, ...p },
});
const entry = { scope: 'user', service: 'kTCCServiceCamera', service_label: 'Camera', client: 'com.example.Zoom', status: 'Allowed' };

describe('the note under the tabs', () => {
  it.each([
    { name: 'recent lists refused', tab: 'recent' as const, replies: { ...noReplies, recent: { lists: [], message: 'denied' } }, hint: 'fda' },
    { name: 'recent lists read', tab: 'recent' as const, replies: { ...noReplies, recent: { lists: [], message: null } }, hint: null },
    { name: 'permissions need access', tab: 'permissions' as const, replies: permissions({ needs_full_disk_access: true, message: 'x' }), hint: 'fda' },
    { name: 'partial read with entries', tab: 'permissions' as const, replies: permissions({ entries: [entry], message: 'x' }), hint: 'partial' },
    { name: 'nothing read, no denial', tab: 'permissions' as const, replies: permissions({ message: 'x' }), hint: 'unreadable' },
    { name: 'everything read', tab: 'permissions' as const, replies: permissions({ entries: [entry] }), hint: null },
    { name: 'other tabs never', tab: 'wifi' as const, replies: permissions({ needs_full_disk_access: true }), hint: null },
  ])('$name', ({ tab, replies, hint }) => {
    expect(tabHint(tab, replies)).toBe(hint);
  });
});

describe('the shared filter', () => {
  it('matches the trimmed, lower-cased text inside the fields of each tab', () => {
    expect(filterPermissions([entry], '  zoom ')).toHaveLength(1);
    expect(filterPermissions([entry], 'CAMERA')).toHaveLength(1);
    expect(filterPermissions([entry], 'microphone')).toHaveLength(0);
    const list = { label: 'Recent Documents', path: '/x', names: ['Budget.xlsx'], size: 1 };
    expect(filterRecentLists([list], 'budget')).toHaveLength(1);
    expect(filterRecentLists([list], 'documents')).toHaveLength(1);
    expect(filterRecentLists([list], 'servers')).toHaveLength(0);
  });
});

describe('the Wi-Fi columns', () => {
  it('shows a column only when some network has its value', () => {
    const networks: WifiNetwork[] = [{ ssid: 'Home', connected: true, security: null, added_at: 1 }, { ssid: 'Cafe', connected: false }];
    expect(wifiColumns(networks)).toEqual({ security: false, savedOn: true, lastConnected: false });
  });
});

describe('clearing a site', () => {
  const site = (browser: string, profile: string, host: string): SiteData => ({ browser, profile, host, paths: [`/${browser}/${profile}/${host}`], size: 1, running: false });

  it('removes only the rows of the same browser, profile and host', () => {
    const sites = [site('Google Chrome', 'Default', 'a.test'), site('Google Chrome', 'Profile 1', 'a.test'), site('Brave', 'Default', 'a.test'), site('Google Chrome', 'Default', 'b.test')];
    expect(withoutSite(sites, sites[0])).toEqual(sites.slice(1));
    expect(filterSites(sites, 'brave')).toEqual([sites[2]]);
  });
});
