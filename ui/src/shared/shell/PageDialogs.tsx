// In the browser backend the shell has no native dialogs: it puts each question to the page as
// a "shell://dialog" event and waits for the page's answer. A browser page cannot browse the
// disk, so file dialogs take a typed path. The same backend hands text for the clipboard over
// as "shell://clipboard".

import { useEffect, useState } from 'preact/hooks';
import { copyText } from '../commands/invoke';
import { t } from '../i18n/i18n';
import { inDesktopShell, invoke, listen } from './bridge';

export interface DialogQuestion {
  id: number;
  kind: 'message' | 'save' | 'open';
  title?: string;
  message?: string;
  ok_label?: string;
  cancel_label?: string;
  suggested_name?: string;
  directory?: boolean;
  multiple?: boolean;
}

const isQuestion = (value: unknown): value is DialogQuestion =>
  typeof value === 'object' && value !== null && typeof (value as DialogQuestion).id === 'number' &&
  ['message', 'save', 'open'].includes((value as DialogQuestion).kind);

// The answer the shell expects: "ok" or "cancel" for a message, a path (or nothing) otherwise.
export function dialogAnswer(question: DialogQuestion, confirmed: boolean, path: string): unknown {
  if (question.kind === 'message') return confirmed ? 'ok' : 'cancel';
  const trimmed = path.trim();
  if (!confirmed || trimmed === '') return null;
  return question.kind === 'open' && question.multiple ? [trimmed] : trimmed;
}

function Dialog({ question, onDone }: { question: DialogQuestion; onDone: (answer: unknown) => void }) {
  const [path, setPath] = useState(question.suggested_name ?? '');
  const finish = (confirmed: boolean) => onDone(dialogAnswer(question, confirmed, path));
  const okLabel = question.ok_label || (question.kind === 'save' ? t('common.save', 'Save') : t('common.done', 'Done'));
  return (
    <div class="page-dialog-scrim">
      <form
        class="page-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={question.title || okLabel}
        onSubmit={(event) => {
          event.preventDefault();
          finish(true);
        }}
      >
        {question.title && <h2>{question.title}</h2>}
        {question.message && <p>{question.message}</p>}
        {question.kind !== 'message' && (
          <input class="page-dialog-path" value={path} onInput={(e) => setPath(e.currentTarget.value)} autoFocus />
        )}
        <div class="page-dialog-buttons">
          <button type="button" class="button" onClick={() => finish(false)}>
            {question.cancel_label || t('common.cancel', 'Cancel')}
          </button>
          <button type="submit" class="button button-primary">
            {okLabel}
          </button>
        </div>
      </form>
    </div>
  );
}

export function PageDialogs() {
  const [queue, setQueue] = useState<DialogQuestion[]>([]);
  useEffect(() => {
    if (inDesktopShell()) return;
    const stopDialogs = listen('shell://dialog', (payload) => {
      if (isQuestion(payload)) setQueue((q) => [...q, payload]);
    });
    const stopClipboard = listen('shell://clipboard', (text) => {
      if (typeof text === 'string') void copyText(text);
    });
    return () => {
      stopDialogs();
      stopClipboard();
    };
  }, []);
  const current = queue[0];
  if (!current) return null;
  return (
    <Dialog
      key={current.id}
      question={current}
      onDone={(answer) => {
        setQueue((q) => q.slice(1));
        // A dialog the shell already forgot answers "Unknown dialog"; nothing is left to do then.
        invoke('shell:dialog_reply', { id: current.id, answer }).catch(() => {});
      }}
    />
  );
}
