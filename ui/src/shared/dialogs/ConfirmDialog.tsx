// The page's one confirmation dialog. Views ask through askConfirm and get a promise of the
// answer; the shell mounts the single ConfirmHost that shows the questions one at a time.

import type { ComponentChild } from 'preact';
import { signal } from '@preact/signals';
import { t } from '../i18n/i18n';
import { FocusTrap } from './FocusTrap';

export interface ConfirmRequest {
  title: string;
  message: ComponentChild;
  confirmLabel?: string; // absent: a message with only "OK"
  cancelLabel?: string;
  tone?: 'danger' | 'primary';
}

interface Pending extends ConfirmRequest {
  answer: (confirmed: boolean) => void;
}

// Owned by ConfirmHost: the questions waiting to be answered, oldest first.
const pending = signal<Pending[]>([]);

export function askConfirm(request: ConfirmRequest): Promise<boolean> {
  return new Promise((resolve) => {
    pending.value = [...pending.value, { ...request, answer: resolve }];
  });
}

export const tellUser = (title: string, message: ComponentChild, tone: 'danger' | 'primary' = 'primary') =>
  askConfirm({ title, message, tone }).then(() => undefined);

export function ConfirmHost() {
  const current = pending.value[0];
  if (!current) return null;
  const settle = (confirmed: boolean) => {
    pending.value = pending.value.slice(1);
    current.answer(confirmed);
  };
  const tone = current.tone ?? 'primary';
  return (
    <div class="modal-overlay" onClick={(event) => event.target === event.currentTarget && settle(false)}>
      <FocusTrap onEscape={() => settle(false)}>
        <div class="modal-card confirm-card" role="alertdialog" aria-modal="true" aria-labelledby="confirm-title">
          <h2 id="confirm-title">{current.title}</h2>
          <div class="confirm-message">{current.message}</div>
          <div class="modal-actions">
            {current.confirmLabel !== undefined ? (
              <>
                <button type="button" class="button" onClick={() => settle(false)}>
                  {current.cancelLabel ?? t('common.cancel', 'Cancel')}
                </button>
                <button type="button" class={`btn large ${tone} trash-action`} data-autofocus onClick={() => settle(true)}>
                  {current.confirmLabel}
                </button>
              </>
            ) : (
              <button type="button" class={`btn large ${tone}`} data-autofocus onClick={() => settle(true)}>
                {t('history.ok', 'OK')}
              </button>
            )}
          </div>
        </div>
      </FocusTrap>
    </div>
  );
}
