// Without Full Disk Access the system hides the Trash from us, so the listing and emptying fail
// in confusing ways; this explains how to grant it and checks again on request.

import { useState } from 'preact/hooks';
import { failureText } from '../shared/commands/failureText';
import { openFullDiskAccessSettings } from '../shared/commands/wrappers';
import { Modal } from '../shared/dialogs/Modal';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { Icon } from '../shared/theme/icons';

export interface FullDiskAccessPromptProps {
  onDismiss: () => void;
  onRecheck?: () => Promise<boolean>;
  onError: (text: string) => void;
}

export function FullDiskAccessPrompt({ onDismiss, onRecheck, onError }: FullDiskAccessPromptProps) {
  const [checking, setChecking] = useState(false);
  const [opening, setOpening] = useState(false);
  const [stillOff, setStillOff] = useState(false);

  const recheck = async () => {
    setChecking(true);
    let granted = false;
    try {
      granted = (await onRecheck?.()) === true;
    } catch {
      // a check that could not run tells us nothing more than "not yet"
    }
    setStillOff(!granted);
    setChecking(false);
  };

  const openSettings = async () => {
    setOpening(true);
    try {
      await openFullDiskAccessSettings();
    } catch (failure) {
      onError(failureText(failure));
    } finally {
      setOpening(false);
    }
  };

  return (
    <Modal onDismiss={onDismiss} dismissOnOverlay={false}>
      <div class="modal-card fda-card" role="dialog" aria-modal="true" aria-labelledby="trash-fda-title" data-testid="trash-fda">
        <Icon name="lock" size={32} />
        <h2 id="trash-fda-title">{t('trash.fdaTitle', 'Full Disk Access Needed for Trash')}</h2>
        <p class="muted">
          {t('trash.fdaBody', 'macOS is blocking Brisklane from reading and emptying your Trash. Grant Full Disk Access so items, sizes, and deletions work correctly.')}
        </p>
        <ol class="fda-steps">
          <li>
            <RichText k="trash.fdaStep1" def="Click <s>Open Settings</s> below." />
          </li>
          <li>
            <RichText k="trash.fdaStep2" def="Enable <s>Brisklane</s> under Privacy & Security → Full Disk Access." />
          </li>
          <li>
            <RichText k="trash.fdaStep3" def="Come back and click <s>Refresh</s>." />
          </li>
        </ol>
        {stillOff && (
          <p class="fda-hint" role="status">
            {t('trash.fdaNotGranted', 'Full Disk Access isn’t enabled yet. Make sure Brisklane is toggled on in System Settings.')}
          </p>
        )}
        <div class="modal-actions">
          <button type="button" class="button" onClick={onDismiss}>
            {t('trash.notNow', 'Not Now')}
          </button>
          <button type="button" class="button" disabled={checking} onClick={recheck}>
            {checking ? t('trash.checking', 'Checking…') : t('trash.refresh', 'Refresh')}
          </button>
          <button type="button" class="btn primary" data-autofocus disabled={opening} onClick={openSettings}>
            {opening ? t('trash.opening', 'Opening…') : t('trash.openSettings', 'Open Settings')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
