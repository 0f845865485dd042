// What a result list offers on each of its items: the right-click menu and the floating cleanup
// queue it fills, wired the same way in every view that lists files. The view keeps the menu's
// state (its rows open it) and decides what "Move to Trash" and a finished queue do.

import { CleanupQueuePanel } from './CleanupQueuePanel';
import type { CleanupQueue, QueueItem } from './cleanupQueue';
import { ItemContextMenu, type ContextMenuState } from './ItemContextMenu';
import { revealItem } from './revealItem';
import { trashOne } from './trashOne';

// "Move to Trash" from the menu: the usual confirmed move of the one item, in the view's words,
// after which `onTrashed` drops it from the view's lists; or a view's own handling of the path.
export type ItemTrash = { title: string; confirmLabel: string; onTrashed: (path: string) => void } | ((path: string) => void);

export interface ItemActionsProps {
  queue: CleanupQueue;
  menu: ContextMenuState | null;
  onCloseMenu: () => void;
  trash: ItemTrash;
  // Defaults to adding the item to the queue.
  onAddToQueue?: (item: QueueItem) => void;
  // The queue's move to the Trash went through whole; `onQueueTrashed` hears of each item as it goes.
  onQueueDeleted: () => void;
  onQueueTrashed?: (path: string) => void;
  onError: (text: string) => void;
}

export function ItemActions({ queue, menu, onCloseMenu, trash, onAddToQueue, onQueueDeleted, onQueueTrashed, onError }: ItemActionsProps) {
  const onTrash = typeof trash === 'function' ? trash : (path: string) => void trashOne(path, { queue, ...trash, onError });
  return (
    <>
      <ItemContextMenu
        state={menu}
        queued={menu !== null && queue.has(menu.node.path)}
        onClose={onCloseMenu}
        onReveal={(path) => void revealItem(path, onError)}
        onTrash={onTrash}
        onAddToQueue={onAddToQueue ?? ((item) => queue.add(item))}
        onError={onError}
      />
      <CleanupQueuePanel queue={queue} onDeleted={onQueueDeleted} onTrashed={onQueueTrashed} onError={onError} />
    </>
  );
}
