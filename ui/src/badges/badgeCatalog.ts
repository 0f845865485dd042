// The fifty badges: their level, English name and description (the texts' defaults), the
// glyph drawn on each, and which ones only the web service can confirm.

import type { IconName } from '../shared/theme/icons';

export interface Badge {
  id: number;
  level: number;
  name: string;
  desc: string;
  glyph: IconName;
}

const badge = (id: number, level: number, name: string, desc: string, glyph: IconName): Badge => ({ id, level, name, desc, glyph });

export const badgeCatalog: readonly Badge[] = [
  badge(1, 1, 'First Byte', 'Run your first disk scan', 'search'),
  badge(2, 1, 'Ready Player One', 'Complete onboarding', 'rocket'),
  badge(3, 1, 'Polyglot', 'Change the display language', 'globe'),
  badge(4, 1, 'Perspective Shift', 'Switch from Treemap to Sunburst', 'sunburst'),
  badge(5, 1, 'Alerts On', 'Enable notifications', 'bell'),
  badge(6, 1, 'Deep Dive', 'Drill down 3 levels in a scan', 'zoom-in'),
  badge(7, 1, 'The Oracle', 'Open Storage Insights', 'sparkles'),
  badge(8, 1, 'Health Inspector', 'Open Drive Health', 'drive'),
  badge(9, 1, 'Sorter Supreme', 'Sort Largest Items by size, date and name', 'list'),
  badge(10, 1, 'Detail Oriented', 'Preview a file', 'eye'),
  badge(11, 2, 'Big Catch', 'Complete a Large Files scan', 'file'),
  badge(12, 2, 'Whale Hunter', 'Find a file over 10 GB, or scan Large Files on 5 days', 'waves'),
  badge(13, 2, 'Duplicate Detective', 'Complete a duplicate scan', 'copy'),
  badge(14, 2, 'Doppelgänger', 'Complete a Similar Media scan', 'image'),
  badge(15, 2, 'The Singularity', 'Open AI Models', 'sparkle'),
  badge(16, 2, 'Code Janitor', 'Complete a Developer Junk scan', 'code'),
  badge(17, 2, 'Container Scout', 'Check for Docker data with a Developer Junk scan', 'package'),
  badge(18, 2, 'Xcode Archaeologist', 'Check for Xcode caches with a Developer Junk scan', 'broom'),
  badge(19, 2, 'Privacy Auditor', 'Complete a Browsers scan', 'shield-check'),
  badge(20, 2, 'Snapshot Spotter', 'Open APFS Snapshots', 'repeat'),
  badge(21, 2, 'System Decoder', 'Open the System Data breakdown', 'cpu'),
  badge(22, 2, 'Chat Hoarder', 'Complete a Chat Attachments scan', 'mail'),
  badge(23, 2, 'App Appraiser', 'List your apps in Uninstaller', 'grid'),
  badge(24, 2, 'Stale Data', 'Find a file untouched for over a year', 'leaf'),
  badge(25, 2, 'Hidden Treasures', 'Find a hidden file or folder', 'key'),
  badge(26, 3, 'The Watcher', 'Keep System Monitor open for 10 minutes', 'activity'),
  badge(27, 3, 'Night Owl', 'Run a full scan between midnight and 4 AM', 'moon'),
  badge(28, 3, 'Early Bird', 'Run a full scan between 5 AM and 7 AM', 'sunset'),
  badge(29, 3, 'Weekend Warrior', 'Scan on a Saturday and the next Sunday', 'sun'),
  badge(30, 3, 'Frequent Flyer', 'Run 3 scans in one day', 'bolt'),
  badge(31, 3, 'The Analyst', 'Browse a scan result for 5 minutes', 'treemap'),
  badge(32, 3, 'Clean Slate Prep', 'Open the Sell or Give Away checklist', 'unlock'),
  badge(33, 3, 'Menu Bar Maestro', 'Open the menu bar health panel 5 times in a day', 'gauge'),
  badge(34, 3, 'The Inspector', 'Preview 20 different files', 'search'),
  badge(35, 4, 'Loud & Proud', 'Share on X', 'x'),
  badge(36, 4, 'Professional Network', 'Share on LinkedIn or Peerlist', 'network'),
  badge(37, 4, 'Triple Threat', 'Share on 3 different platforms', 'open'),
  badge(38, 4, 'The Critic', 'Leave an honest review', 'flower'),
  badge(39, 5, 'Regular', 'Open the app on 7 days in one month', 'check'),
  badge(40, 5, 'Fortnight', 'Open the app on 14 days in one month', 'check'),
  badge(41, 5, 'Month-Long', 'Open the app on 30 different days', 'check'),
  badge(42, 5, 'Six Moons', 'Open the app in 6 different months', 'moon'),
  badge(43, 5, '200 Club', 'Open the app on 200 days in one year', 'check'),
  badge(44, 5, '7-Day Streak', 'Scan 7 days in a row', 'bolt'),
  badge(45, 5, '14-Day Streak', 'Scan 14 days in a row', 'bolt'),
  badge(46, 5, '30-Day Streak', 'Scan 30 days in a row', 'bolt'),
  badge(47, 5, 'The Observer', 'Complete 50 scans', 'eye'),
  badge(48, 5, 'Seasoned', 'Scan in 3 different months', 'leaf'),
  badge(49, 5, 'Custom Cut', 'Scan a folder of your choice', 'folder'),
  badge(50, 6, 'The Grandmaster', 'Earn every other badge', 'sparkles'),
];

export const BADGE_COUNT = badgeCatalog.length;
export const GRANDMASTER = 50;

// Confirmed only by the web service: the page never awards them, and a locally recorded one
// does not count.
export const SERVER_BADGES: ReadonlySet<number> = new Set([29, 30, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48]);

// The number under the glyph of the day-count badges.
export const BADGE_NUMBER_LABELS: Readonly<Record<number, string>> = { 39: '7', 40: '14', 41: '30', 43: '200', 44: '7', 45: '14', 46: '30' };

export const LEVEL_NAMES: Readonly<Record<number, string>> = {
  1: 'The Initiation',
  2: 'The Scavenger Hunt',
  3: 'App Engagement',
  4: 'The Evangelist',
  5: 'The Grind',
  6: 'The Ultimate Goal',
};

export const badgeById = (id: number): Badge | undefined => badgeCatalog.find((b) => b.id === id);
