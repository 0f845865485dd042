// The System Data reply and the choices the view makes from it.

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';

export interface SystemDataItem {
  id: string;
  label: string;
  bytes: number | null;
  count: number | null;
  explain: string;
  cleanable: boolean;
  view: string | null;
}

export interface SystemDataBreakdown {
  items: SystemDataItem[];
  measured_bytes: number;
}

// The item's size, else its count, else that macOS does not say.
export function sizeText(item: SystemDataItem): string {
  if (item.bytes !== null) return formatBytes(item.bytes);
  if (item.count !== null) return t('systemdata.itemCount', item.count === 1 ? '{{count}} item' : '{{count}} items', { count: item.count });
  return t('systemdata.notReported', 'Not reported');
}

// The cleanable item whose button leads: the largest size (a missing size counts 0, the earlier
// item wins a tie); none when the largest is 0.
export function primaryItemId(items: readonly SystemDataItem[]): string | null {
  let best: SystemDataItem | null = null;
  for (const item of items)
    if (item.cleanable && item.view !== null && (best === null || (item.bytes ?? 0) > (best.bytes ?? 0))) best = item;
  return best !== null && (best.bytes ?? 0) > 0 ? best.id : null;
}

export function openLabel(view: string): string {
  switch (view) {
    case 'snapshots':
      return t('systemdata.openSnapshots', 'Open APFS Snapshots');
    case 'junk':
      return t('systemdata.openJunk', 'Open Junk');
    case 'devjunk':
      return t('systemdata.openDevjunk', 'Open Developer Junk');
    default:
      return t('systemdata.open', 'Open');
  }
}
