// "Move to Trash" of one item from a result list's item menu: asked first, then the item goes to
// the Trash, leaves the cleanup queue and is handed back so the owner drops it from its lists.

import { failureText } from '../commands/failureText';
import { moveToTrash } from '../commands/wrappers';
import { askConfirm, TrashPathMessage } from '../dialogs/ConfirmDialog';
import type { CleanupQueue } from './cleanupQueue';

export interface TrashOneOptions {
  queue: CleanupQueue;
  // The view's own wording of the question and its button.
  title: string;
  confirmLabel: string;
  onTrashed: (path: string) => void;
  onError: (text: string) => void;
}

export async function trashOne(path: string, { queue, title, confirmLabel, onTrashed, onError }: TrashOneOptions): Promise<void> {
  const confirmed = await askConfirm({
    title,
    message: <TrashPathMessage path={path} />,
    confirmLabel,
    tone: 'danger',
    trashAction: true,
  });
  if (!confirmed) return;
  try {
    await moveToTrash(path);
    queue.remove(path);
    onTrashed(path);
  } catch (failure) {
    onError(failureText(failure));
  }
}
