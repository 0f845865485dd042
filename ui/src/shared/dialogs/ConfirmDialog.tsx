// The page's one confirmation dialog. Views ask through askConfirm and get a promise of the
// answer; the shell mounts the single ConfirmHost that shows it.

import type { ComponentChild } from 'preact';
import { signal } from '@preact/signals';
import { t } from '../i18n/i18n';
import { ConfirmName } from '../names/diskNames';
import { Icon } from '../theme/icons';
import { Modal } from './Modal';

export interface ConfirmRequest {
  title: string;
  message: ComponentChild;
  confirmLabel?: string; // default "Confirm"
  cancelLabel?: string; // default "Cancel"; the empty text hides the cancel button
  tone?: 'default' | 'danger';
  trashAction?: boolean; // style the confirm button as a Trash action
}

interface Pending extends ConfirmRequest {
  answer: (confirmed: boolean) => void;
}

// Owned by ConfirmHost: the question on screen, if any.
const open = signal<Pending | null>(null);

// Shows `request`, replacing a question still open; the replaced one is answered "no", so no
// caller waits for a dialog that is gone.
export function askConfirm(request: ConfirmRequest): Promise<boolean> {
  return new Promise((resolve) => {
    open.value?.answer(false);
    open.value = { ...request, answer: resolve };
  });
}

// A notice with one button.
export const tellUser = (title: string, message: ComponentChild, tone: 'default' | 'danger' = 'default') =>
  askConfirm({ title, message, tone, confirmLabel: t('history.ok', 'OK'), cancelLabel: '' }).then(() => undefined);

// The standard message body for one item going to the Trash.
export function TrashPathMessage({ path }: { path: string }) {
  return (
    <>
      <div class="confirm-path">
        <ConfirmName text={path} />
      </div>
      <p>{t('confirm.trashRecoverable', 'This moves the item to the system Trash (recoverable).')}</p>
    </>
  );
}

export function ConfirmHost() {
  const current = open.value;
  if (!current) return null;
  const settle = (confirmed: boolean) => {
    if (open.value === current) open.value = null;
    current.answer(confirmed);
  };
  const danger = current.tone === 'danger';
  const cancelLabel = current.cancelLabel ?? t('common.cancel', 'Cancel');
  const confirmClass = `btn large ${danger ? 'danger' : 'primary'}${current.trashAction ? ' trash-action' : ''}`;
  return (
    <Modal onDismiss={() => settle(false)}>
      <div class="modal-card confirm-card" role="alertdialog" aria-modal="true" aria-labelledby="confirm-title" aria-describedby="confirm-message">
        <div class="confirm-icon" aria-hidden="true">
          <Icon name={danger ? 'trash' : 'alert'} size={28} />
        </div>
        <h2 id="confirm-title">{current.title}</h2>
        <div id="confirm-message" class="confirm-message">
          {current.message}
        </div>
        <div class="modal-actions">
          {cancelLabel !== '' && (
            <button type="button" class="btn large" onClick={() => settle(false)}>
              {cancelLabel}
            </button>
          )}
          <button type="button" class={confirmClass} data-autofocus onClick={() => settle(true)}>
            {current.confirmLabel ?? t('confirm.confirm', 'Confirm')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
