// The Chat Attachments view's records and the texts it derives from them.

import { t } from '../shared/i18n/i18n';

export interface ChatAttachmentItem {
  path: string;
  name: string;
  size: number;
  app: string; // "messages", "whatsapp", "telegram", "screenshots"; anything else is shown as sent
  description: string;
  safe_default: boolean;
}

export function appLabel(app: string): string {
  switch (app) {
    case 'messages':
      return t('chatattach.appMessages', 'Messages');
    case 'whatsapp':
      return 'WhatsApp';
    case 'telegram':
      return 'Telegram';
    case 'screenshots':
      return t('chatattach.appScreenshots', 'Screenshots');
    default:
      return app;
  }
}

// The apps of the items, each once, in order of first appearance, joined by ", ".
export function appsText(items: readonly ChatAttachmentItem[]): string {
  return [...new Set(items.map((i) => appLabel(i.app)))].join(', ');
}

export function withoutPaths<T extends { path: string }>(items: readonly T[], paths: readonly string[]): T[] {
  const gone = new Set(paths);
  return items.filter((i) => !gone.has(i.path));
}
