// Shown on results gathered after the user skipped Full Disk Access: they may be missing
// protected files, and one click leads to the setting.

import { openFullDiskAccessSettings } from '../commands/wrappers';
import { t } from '../i18n/i18n';

export function FullDiskAccessSkipBanner() {
  // Opening System Settings either works or leaves the user where they were; there is nothing
  // further to tell them here.
  const open = () => void openFullDiskAccessSettings().catch(() => {});
  return (
    <div class="fda-skip-banner" role="status">
      <span>{t('audit.protectedFilesSkipped', 'Results may be incomplete. Full Disk Access is needed to read protected files.')}</span>
      <button type="button" class="button" onClick={open}>
        {t('shell.openSettings', 'Open Settings')}
      </button>
    </div>
  );
}
