// Settings → About: a manual check for the application's own update.

import { t } from '../shared/i18n/i18n';
import type { AppUpdater } from './useAppUpdater';

export function UpdateButton({ updater }: { updater: AppUpdater }) {
  const labels: Record<string, string> = {
    checking: t('update.checking', 'Checking…'),
    'up-to-date': t('update.upToDate', 'Up to date'),
    available: t('update.updateAvailable', 'Update available'),
    downloading: t('update.downloading', 'Downloading…'),
    restarting: t('update.restarting', 'Restarting…'),
  };
  const busy = updater.phase === 'checking' || updater.phase === 'downloading' || updater.phase === 'restarting';
  return (
    <button
      type="button"
      class="button"
      data-testid="update-button"
      title={t('update.checkTip', 'Check the update server for a newer version')}
      disabled={busy}
      onClick={() => void updater.checkForUpdates({ silent: false })}
    >
      {labels[updater.phase] ?? t('update.checkForUpdates', 'Check for Updates')}
    </button>
  );
}
