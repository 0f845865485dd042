// The short name of a scan's target folder, as the progress line shows it.

import { t } from '../i18n/i18n';
import { wireDisplayText } from '../names/wireNames';

const homeFolder = /^\/(Users|home)\/[^/]+$/;

export function scanTargetLabel(path: string | null | undefined): string {
  if (path === null || path === undefined) return '…';
  if (path === '/') return t('scanprogress.targetRoot', 'Root');
  const trimmed = path.replace(/\/+$/, '');
  if (trimmed === '~' || trimmed === '' || homeFolder.test(trimmed)) return t('scanprogress.targetHome', 'Home');
  const last = trimmed.slice(trimmed.lastIndexOf('/') + 1);
  return wireDisplayText(last || trimmed);
}
