// The review of one app before it goes: its bundle and every leftover found (ticked at first
// when its identifier found it, marked and unticked when only its name did), the installer
// receipts it can only list, and the uninstall button.

import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { AppAvatar } from '../shared/blocks/AppAvatar';
import { LoadingState } from '../shared/blocks/ScanProgress';
import { SafetyTips } from '../shared/blocks/safetyTips';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { Modal } from '../shared/dialogs/Modal';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { chosenLeftovers, isSystemPath, triState, type AppLeftover, type InstalledApp, type PkgReceipt } from './uninstallerModel';

export interface ReviewState {
  app: InstalledApp;
  leftovers: AppLeftover[];
  receipts: PkgReceipt[];
  selected: Record<string, boolean>;
  trashApp: boolean;
  loading: boolean;
}

export interface UninstallReviewProps {
  review: ReviewState;
  uninstalling: boolean;
  onChange: (review: ReviewState) => void;
  onCancel: () => void;
  onUninstall: () => void;
}

export function UninstallReview({ review, uninstalling, onChange, onCancel, onUninstall }: UninstallReviewProps) {
  const { app, leftovers, receipts, selected, trashApp, loading } = review;
  const chosen = chosenLeftovers(leftovers, selected).length;
  const toggle = (path: string) => onChange({ ...review, selected: { ...selected, [path]: !selected[path] } });
  const setAll = (value: boolean) => onChange({ ...review, selected: Object.fromEntries(leftovers.map(({ path }) => [path, value])) });
  const allState = triState(chosen, leftovers.length);
  const cancel = () => !uninstalling && onCancel();

  return (
    <Modal onDismiss={cancel}>
      <div class="modal-card wide uninstall-review" role="dialog" aria-modal="true" aria-labelledby="uninstall-review-title" data-testid="uninstall-review">
        <div class="inspection-head">
          <AppAvatar name={app.name} png={app.icon_png} />
          <h2 id="uninstall-review-title">{t('uninstaller.reviewTitle', 'Uninstall {{name}}', { name: wireDisplayText(app.name) })}</h2>
        </div>
        <p class="muted">
          {t(
            'uninstaller.reviewSubtitle',
            'Review the associated files below, including launch items and helpers in the system /Library folder. Check the app bundle to fully uninstall it, or uncheck it to keep the app and remove only the selected leftovers.',
          )}
        </p>
        {loading ? (
          <LoadingState label={t('uninstaller.findingLeftovers', 'Finding leftover files…')} />
        ) : (
          <>
            <p class="review-summary">
              <RichText k="uninstaller.appBundleSummary" def="App bundle: <s>{{size}}</s>" params={{ size: formatBytes(app.app_size) }} />
              {!trashApp && ` ${t('uninstaller.keptSuffix', '· kept')}`}
              {' · '}
              <RichText k="uninstaller.leftoversSelectedSummary" def="Leftovers selected: <s>{{count}}</s> / {{total}}" params={{ count: chosen, total: leftovers.length }} />
            </p>
            <label class="checkbox-label">
              <TriCheckbox
                state={allState}
                disabled={leftovers.length === 0 || uninstalling}
                aria-label={t('uninstaller.selectAllLeftoverFilesAria', 'Select all leftover files')}
                onChange={() => setAll(allState !== 'all')}
              />
              {t('uninstaller.selectAllLeftovers', 'Select all leftovers')}
            </label>
            <ul class="review-list">
              <li>
                <label class="checkbox-label">
                  <input type="checkbox" checked={trashApp} disabled={uninstalling} onChange={() => onChange({ ...review, trashApp: !trashApp })} />
                  <RichText k="uninstaller.appBundleRow" def="<s>{{name}}</s> (application bundle) — {{size}}" params={{ name: wireDisplayText(app.name), size: formatBytes(app.app_size) }} />
                </label>
              </li>
              {leftovers.map(({ path, matched_by }) => (
                <li key={path} data-testid="review-leftover">
                  <label class="checkbox-label" title={nameTip(path)}>
                    <input type="checkbox" checked={!!selected[path]} disabled={uninstalling} onChange={() => toggle(path)} />
                    <span class="item-name"><DiskName text={path} /></span>
                    {matched_by === 'name' && (
                      <span
                        class="badge badge-review"
                        title={t('uninstaller.nameMatchTip', "Found by the app's name alone, not by its identifier. Another program may keep a folder of this name, so it starts unticked.")}
                      >
                        {t('uninstaller.nameMatchBadge', 'Name only')}
                      </span>
                    )}
                    {isSystemPath(path) && (
                      <span class="badge badge-review" title={SafetyTips.system}>
                        {t('uninstaller.systemBadge', 'System')}
                      </span>
                    )}
                  </label>
                </li>
              ))}
              {leftovers.length === 0 && <li class="muted">{t('uninstaller.noLeftoverFilesDetected', 'No leftover files detected.')}</li>}
            </ul>
            {receipts.length > 0 && (
              <div class="review-receipts">
                <h3>{t('uninstaller.receiptsHeading', 'Installer receipts (listed only)')}</h3>
                <p class="muted">
                  {t(
                    'uninstaller.receiptsBody',
                    'macOS keeps a record of the installer packages that installed this app. Forgetting them requires administrator rights, so Brisklane only lists them. They take almost no space and are harmless to leave.',
                  )}
                </p>
                <ul>
                  {receipts.map((receipt) => (
                    <li key={receipt.id}>{receipt.id + (receipt.version ? ` · ${receipt.version}` : '')}</li>
                  ))}
                </ul>
              </div>
            )}
          </>
        )}
        <div class="modal-actions">
          <button type="button" class="button" disabled={uninstalling} onClick={cancel}>
            {t('common.cancel', 'Cancel')}
          </button>
          <button type="button" class="btn danger" disabled={loading || uninstalling} onClick={onUninstall}>
            {uninstalling
              ? t('uninstaller.movingToTrash', 'Moving to Trash…')
              : trashApp
                ? t('uninstaller.uninstallAndMove', 'Uninstall & Move to Trash')
                : t('uninstaller.removeLeftoversOnly', 'Remove Leftovers Only')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
