// Shown once when developer mode turns on: what changes before a destructive cleanup.

import { t } from '../i18n/i18n';
import { RichText } from '../i18n/RichText';
import { Modal } from '../dialogs/Modal';
import { Icon } from '../theme/icons';

export function DeveloperModeIntro({ onDismiss }: { onDismiss: () => void }) {
  return (
    <Modal onDismiss={onDismiss}>
      <div class="modal-card dev-mode-intro" role="dialog" aria-modal="true" aria-labelledby="dev-intro-title" data-testid="developer-mode-intro">
        <Icon name="code" size={28} />
        <h2 id="dev-intro-title">{t('shell.devTitle', 'Developer Mode is on')}</h2>
        <p>
          <RichText
            k="shell.devLead"
            def="Before any destructive cleanup, you'll now see a <b>Git-style diff preview</b> instead of a plain confirmation — so you can review exactly what will be reclaimed before it happens."
          />
        </p>
        <ul class="dev-intro-points">
          <li><RichText k="shell.devB1" def="Paths to be deleted show a red <c>-</c> gutter with their size." /></li>
          <li><RichText k="shell.devB2" def="Preserved / skipped paths stay in muted gray for context." /></li>
          <li><RichText k="shell.devB3" def="Export the preview as a <c>.patch</c> file for auditing, then hit <b>Execute Deletion</b>." /></li>
        </ul>
        <p class="muted">{t('shell.devFoot', 'Nothing is deleted until you explicitly confirm. Toggle this off anytime from Settings → Developer.')}</p>
        <div class="modal-actions">
          <button type="button" class="btn large primary" data-autofocus onClick={onDismiss}>
            {t('shell.gotIt', 'Got it')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
