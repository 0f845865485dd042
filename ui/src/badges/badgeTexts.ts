// Texts of the badges that several parts of the window show.

import { failureText } from '../shared/commands/failureText';
import { t } from '../shared/i18n/i18n';
import { invoke } from '../shared/shell/bridge';
import { type Badge, LEVEL_NAMES } from './badgeCatalog';

export const badgeName = (badge: Badge): string => t(`badges.b${badge.id}.name`, badge.name);
export const badgeDesc = (badge: Badge): string => t(`badges.b${badge.id}.desc`, badge.desc);
export const levelName = (level: number): string => t(`badges.level.${level}`, LEVEL_NAMES[level] ?? String(level));

export function badgeErrorText(failure: unknown): string {
  switch (failureText(failure)) {
    case 'rate_limited':
      return t('badges.err.rate', 'Too many tries. Wait a while and try again.');
    case 'offline':
      return t('badges.err.offline', "You're offline. Connect to the internet and try again.");
    case 'invalid_share_urls':
      return t('badges.err.invalidShareUrls', 'That link doesn’t look right. Paste the full address of your post, starting with https://.');
    case 'bad_token':
      return t('badges.err.badToken', 'The badge service doesn’t recognise this Mac. Turn the badge program off and on again.');
    default:
      return t('badges.err.other', 'Something went wrong. Try again in a moment.');
  }
}

// Through the shell's opener, which lets only the maker's site and the share pages through.
export const openShareUrl = (url: string) => invoke('shell:open_url', { url });
