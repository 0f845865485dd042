// The two questions every view with duplicate groups asks before a removal that touches the
// copy a group keeps: a refusal when a group would lose every copy, and a warning to confirm
// when the kept copy itself is marked.

import { t } from '../i18n/i18n';
import { askConfirm } from './ConfirmDialog';

// Resolves once the user has read that a group would be left without a copy.
export async function tellKeepOneCopy(): Promise<void> {
  await askConfirm({
    title: t('duplicates.lastCopyTitle', 'Keep at least one copy'),
    message: t('duplicates.lastCopyBody', 'You selected every copy in a group, so no copy of that file would be left. Untick one copy in that group, then try again.'),
    confirmLabel: t('shell.gotIt', 'Got it'),
    cancelLabel: '',
  });
}

// `kept` KEEP copies are marked along with `others` files; `noneLeft` says a group would lose
// every copy, where the view allows that after this warning.
export function askDeleteKeptCopies(kept: number, others: number, noneLeft = false): Promise<boolean> {
  return askConfirm({
    title: t('duplicates.keepWarnTitle', 'Delete the copy you are keeping?'),
    message: (
      <>
        <p>
          {t('duplicates.keepWarnCount', kept === 1 ? 'You are deleting {{count}} KEEP copy, the original kept by default.' : 'You are deleting {{count}} KEEP copies, the originals kept by default.', { count: kept })}
        </p>
        {others > 0 && <p>{t('duplicates.keepWarnOthers', others === 1 ? '{{count}} other file will also move to the Trash.' : '{{count}} other files will also move to the Trash.', { count: others })}</p>}
        <p>
          {noneLeft
            ? t('duplicates.keepWarnNoneLeft', 'You selected every copy in a group, including the KEEP original, so no copy of that file will be left. Do you still wish to delete?')
            : t('duplicates.keepWarnAsk', 'Are you sure you want to delete them?')}
        </p>
      </>
    ),
    confirmLabel: t('duplicates.keepWarnConfirm', 'Delete anyway'),
    tone: 'danger',
  });
}
