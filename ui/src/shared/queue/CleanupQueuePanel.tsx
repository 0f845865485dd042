// The floating cleanup queue: what the user collected, with one confirmed move of everything to
// the Trash. It is also the drop zone of a tile drag, and only shows up when there is something
// queued or a drag under way.

import { useCallback, useState } from 'preact/hooks';
import { formatBytes } from '../commands/format';
import { moveToTrash } from '../commands/wrappers';
import { askConfirm } from '../dialogs/ConfirmDialog';
import { t } from '../i18n/i18n';
import { Icon } from '../theme/icons';
import { trashQueuedItems, type CleanupQueue } from './cleanupQueue';
import type { DragState, DragToQueue, DropZone } from './dragToQueue';
import { DiskName, nameTip } from '../names/diskNames';
import { wireDisplayText } from '../names/wireNames';

export interface CleanupQueuePanelProps {
  queue: CleanupQueue;
  drag?: DragToQueue;
  onDeleted: () => void;
  // Told of each item as soon as the Trash took it, so the owner can drop it from its lists even
  // when a later item fails.
  onTrashed?: (path: string) => void;
  onError: (text: string) => void;
}

// Follows the pointer a little below and to the right, so it never hides the drop target.
function DragGhost({ state }: { state: DragState }) {
  return (
    <div class="cq-drag-ghost" style={{ left: `${state.x + 12}px`, top: `${state.y + 12}px` }} aria-hidden="true">
      <Icon name="plus" size={14} /> <span class="cq-ghost-name"><DiskName text={state.item.name} /></span> <span class="muted">{formatBytes(state.item.size)}</span>
    </div>
  );
}

export function CleanupQueuePanel({ queue, drag, onDeleted, onTrashed, onError }: CleanupQueuePanelProps) {
  const [collapsed, setCollapsed] = useState(false);
  const [deleting, setDeleting] = useState(false);
  // A callback ref: the zone follows the root element as it appears and goes away.
  const registerZone = useCallback((element: DropZone | null) => drag?.registerDropZone(element), [drag]);

  const items = queue.items;
  const dragState = drag?.drag ?? null;
  if (items.length === 0 && !dragState) return null;

  const deleteAll = async () => {
    const count = queue.items.length;
    if (count === 0) return;
    const confirmed = await askConfirm({
      title: t('queue.moveToTrashTitle', 'Move to Trash?'),
      message: (
        <p class="cq-confirm-message">
          {t(
            'queue.moveToTrashMessage',
            count === 1
              ? 'Move {{count}} item to Trash?\n\nThis frees ~{{size}} and is recoverable from the Trash.'
              : 'Move {{count}} items to Trash?\n\nThis frees ~{{size}} and is recoverable from the Trash.',
            { count, size: formatBytes(queue.total) },
          )}
        </p>
      ),
      confirmLabel: t('queue.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setDeleting(true);
    const errors = await trashQueuedItems(queue, async (path) => {
      await moveToTrash(path);
      onTrashed?.(path);
    });
    setDeleting(false);
    if (errors.length > 0) onError(errors.join('; '));
    else onDeleted();
  };

  const classes = ['cleanup-queue', drag?.over ? 'cq-drop-over' : '', dragState ? 'cq-drop-armed' : ''].filter(Boolean).join(' ');
  const expanded = !collapsed;
  return (
    <>
      <section ref={registerZone} class={classes} aria-label={t('queue.title', 'Cleanup Queue')} data-testid="cleanup-queue">
        <header class="cq-header">
          <Icon name="trash" />
          <strong class="cq-title">{t('queue.title', 'Cleanup Queue')}</strong>
          {items.length > 0 && (
            <>
              <span class="badge cq-count">{items.length}</span>
              <button type="button" class="icon-button" aria-label={expanded ? t('queue.collapse', 'Collapse') : t('queue.expand', 'Expand')} aria-expanded={expanded} onClick={() => setCollapsed(expanded)}>
                {expanded ? '▾' : '▴'}
              </button>
              <button type="button" class="icon-button" aria-label={t('queue.clearAllAria', 'Clear all')} disabled={deleting} onClick={() => queue.clear()}>
                <Icon name="x" />
              </button>
            </>
          )}
        </header>
        {items.length === 0 && <p class="cq-drop-hint muted">{t('queue.dropHint', 'Drop here to add to the Cleanup Queue')}</p>}
        {items.length > 0 && expanded && (
          <>
            <ul class="cq-list">
              {items.map((item) => (
                <li class="cq-row" key={item.path}>
                  <span class="cq-path" title={nameTip(item.path)}>
                    <DiskName text={item.path} />
                  </span>
                  <span class="cq-size">{formatBytes(item.size)}</span>
                  <button type="button" class="icon-button" aria-label={t('queue.removeAria', 'Remove {{name}}', { name: wireDisplayText(item.name) })} onClick={() => queue.remove(item.path)}>
                    <Icon name="close" size={14} />
                  </button>
                </li>
              ))}
            </ul>
            <footer class="cq-footer">
              <button type="button" class="button" disabled={deleting} onClick={() => queue.clear()}>
                {t('queue.clearAll', 'Clear All')}
              </button>
              <span class="cq-total">{formatBytes(queue.total)}</span>
              <button type="button" class="btn danger trash-action" disabled={deleting} onClick={deleteAll}>
                {deleting ? t('queue.deleting', 'Deleting…') : t('queue.deleteN', 'Delete ({{count}})', { count: items.length })}
              </button>
            </footer>
          </>
        )}
      </section>
      {dragState && <DragGhost state={dragState} />}
    </>
  );
}
