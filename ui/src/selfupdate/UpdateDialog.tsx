// The offer of a found update, then its download and the restart. Release notes come from the
// network and are shown as text only.

import { t } from '../shared/i18n/i18n';
import { Modal } from '../shared/dialogs/Modal';
import { Icon } from '../shared/theme/icons';
import type { AppUpdater } from './useAppUpdater';
import './selfupdate.css';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';

const BULLET = /^[-•*]\s+/;

// The notes as lines: leading bullets and blanks removed, empty lines dropped.
export function noteLines(body: string | null): string[] {
  if (!body) return [];
  return body
    .split(/\r?\n/)
    .map((line) => line.trim().replace(BULLET, '').trim())
    .filter((line) => line.length > 0);
}

function Notes({ body }: { body: string | null }) {
  const lines = noteLines(body);
  if (lines.length === 0) return null;
  if (lines.length === 1) return <p class="update-notes" dir="auto">{lines[0]}</p>;
  return (
    <ul class="update-notes">
      {lines.map((line) => (
        <li>
          <bdi>{line}</bdi>
        </li>
      ))}
    </ul>
  );
}

export function UpdateDialog({ updater }: { updater: AppUpdater }) {
  const { phase, version, notes, progress, error } = updater;
  if (phase !== 'available' && phase !== 'downloading' && phase !== 'restarting') return null;
  const offering = phase === 'available';
  let status = t('update.downloadingEllipsis', 'Downloading update…');
  if (phase === 'restarting') status = t('update.installingRestarting', 'Installing & restarting…');
  else if (progress !== null) status = t('update.downloadingPct', 'Downloading update — {{pct}}%', { pct: progress });
  return (
    <Modal onDismiss={offering ? updater.dismiss : () => {}} dismissOnOverlay={false}>
      <div class="modal-card update-dialog" role="dialog" aria-modal="true" aria-labelledby="update-title" data-testid="update-dialog">
        <Icon name="broom" size={40} class="update-logo" />
        <h2 id="update-title">
          {version ? t('update.availableWithVersion', 'Update Available — v{{version}}', { version }) : t('update.available', 'Update Available')}
        </h2>
        <p>{t('update.readyToInstall', 'A new version of Brisklane is ready to install.')}</p>
        {offering ? (
          <>
            <Notes body={notes} />
            <ErrorBanner>{error}</ErrorBanner>
            <div class="modal-actions">
              <button type="button" class="button" data-autofocus onClick={updater.dismiss}>
                {t('update.later', 'Later')}
              </button>
              <button type="button" class="button button-primary" onClick={() => void updater.install()}>
                {t('update.installRestart', 'Install & Restart')}
              </button>
            </div>
          </>
        ) : (
          <div class="update-progress" data-testid="update-progress">
            {phase === 'downloading' && progress !== null ? <progress max={100} value={progress} /> : <span class="spinner" aria-hidden="true" />}
            <span>{status}</span>
          </div>
        )}
      </div>
    </Modal>
  );
}
