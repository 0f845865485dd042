// The sidebar's view registry: every view id, its group, label, description and icon. The id is
// what navigation, the menu bar's navigate event and the text keys use.

import type { IconName } from '../shared/theme/icons';

export interface NavEntry {
  id: string;
  label: string;
  description: string;
  icon: IconName;
}

export interface NavGroup {
  heading: string;
  key: string; // text key under "group"
  entries: NavEntry[];
}

const entry = (id: string, label: string, description: string, icon: IconName): NavEntry => ({ id, label, description, icon });

export const navGroups: readonly NavGroup[] = [
  { heading: 'Overview', key: 'overview', entries: [
    entry('insights', 'Insights', 'One-click analysis of reclaimable space across your home folders', 'sparkles'),
    entry('smartcare', 'Smart Care', 'One-click maintenance: caches, Trash, DNS, and memory', 'leaf'),
    entry('monitor', 'System Monitor', 'Live CPU, memory, network, and power dashboard', 'activity'),
  ] },
  { heading: 'Clean Up', key: 'cleanUp', entries: [
    entry('junk', 'Junk', 'Clean caches, logs, installers, and other junk', 'broom'),
    entry('large', 'Large Files', 'Find large and old files by size and age', 'file'),
    entry('duplicates', 'Duplicates', 'Find exact-duplicate files to reclaim space', 'copy'),
    entry('similar', 'Similar Media', 'Find near-duplicate photos and videos (resized/re-encoded copies)', 'image'),
    entry('photosdupes', 'Photos Duplicates', 'Find byte-identical copies inside your Photos library (safe album hand-off)', 'image'),
    entry('aimodels', 'AI Models', 'Large AI models downloaded by Ollama, LM Studio and other apps', 'sparkle'),
    entry('compress', 'Compress', 'Make smaller copies of photos and videos; originals stay', 'film'),
    entry('trash', 'Trash', 'View and empty the macOS Trash', 'trash'),
  ] },
  { heading: 'Apps', key: 'apps', entries: [
    entry('uninstaller', 'Uninstaller', 'Fully uninstall apps and their leftovers', 'package'),
    entry('updater', 'App Updater', 'Find apps with newer versions and update them', 'download'),
    entry('startup', 'Background Items', 'Review Launch Agents & Daemons', 'rocket'),
  ] },
  { heading: 'Explore', key: 'explore', entries: [entry('largest', 'Largest Items', 'Sortable list of the largest files and folders', 'list')] },
  { heading: 'Personal Data', key: 'personalData', entries: [
    entry('applejunk', 'Mail & Photos', 'Mail attachments and Photos derivative caches', 'mail'),
    entry('chatattach', 'Chat Attachments', 'Messages, WhatsApp and Telegram attachments, plus screenshots', 'mail'),
    entry('cloud', 'iCloud', 'Evict locally-downloaded iCloud Drive files', 'cloud'),
    entry('clouds', 'Other Clouds', 'Dropbox, Google Drive, OneDrive and other cloud folder sizes (read-only)', 'cloud'),
    entry('browser', 'Browsers', 'Sweep browser history, cookies, and caches', 'globe'),
    entry('extensions', 'Extensions', 'Review and remove browser extensions and plugins', 'puzzle'),
  ] },
  { heading: 'Developer', key: 'developer', entries: [entry('devjunk', 'Developer Junk', 'Docker, Node, Xcode, and Python/Conda space hogs', 'code')] },
  { heading: 'Advanced', key: 'advanced', entries: [
    entry('systemdata', 'System Data', 'What macOS counts as System Data, explained, with links to clean it', 'drive'),
    entry('snapshots', 'APFS Snapshots', 'Local APFS snapshots holding purgeable space', 'repeat'),
    entry('privacy', 'Privacy Audit', 'View recent items, Wi-Fi history, and app permissions', 'lock'),
    entry('sellprep', 'Sell or Give Away', 'A checklist for what to do before this Mac goes to someone else', 'key'),
  ] },
  { heading: 'More', key: 'more', entries: [
    entry('badges', 'Badges', 'Milestones you have reached while keeping this Mac tidy', 'check'),
    entry('history', 'History', 'Review and restore past cleanup sessions', 'repeat'),
    entry('settings', 'Settings', 'App preferences, scheduling, and protected folders', 'settings'),
  ] },
];

export const navEntry = (id: string): NavEntry | undefined => navGroups.flatMap((g) => g.entries).find((e) => e.id === id);

// Panes in the order they were first shown; the monitor pane is dropped while hidden so its
// polling stops.
export function panesToRender(visited: readonly string[], current: string): string[] {
  return visited.filter((id) => id !== 'monitor' || id === current);
}

export function visit(visited: readonly string[], id: string): string[] {
  return visited.includes(id) ? [...visited] : [...visited, id];
}
