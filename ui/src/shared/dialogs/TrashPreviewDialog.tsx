// What a cleaning command's dry run says will go to the Trash, before anything moves.

import { useEffect, useState } from 'preact/hooks';
import { formatBytes } from '../commands/format';
import { translateBackendMessage } from '../commands/translate';
import { t } from '../i18n/i18n';
import { Icon } from '../theme/icons';
import { WindowedList } from '../lists/WindowedList';
import { ConfirmName, confirmText } from '../names/diskNames';
import type { DryRunPreviewState } from './dryRunPreview';
import { Modal } from './Modal';
import { groupPaths, touchesRepository, type DryRunPreview, type PreviewGroupId } from './previewGroups';

const groupNames: Readonly<Record<PreviewGroupId, [string, string]>> = {
  caches: ['preview.categoryCaches', 'Caches'],
  logs: ['preview.categoryLogs', 'Logs'],
  repository: ['preview.categoryRepository', 'Repository'],
  dependencies: ['preview.categoryDependencies', 'Dependencies'],
  other: ['preview.categoryOther', 'Other'],
};

export interface TrashPreviewDialogProps {
  isOpen: boolean;
  title: string;
  preview: DryRunPreview | null;
  isLoading: boolean;
  onConfirm: () => Promise<void>;
  onCancel: () => void;
  loadError: string | null;
  onRetry: () => void;
}

const PATH_ROW_HEIGHT = 20;
// A group longer than this scrolls inside itself, so every group's heading stays in view.
const GROUP_VISIBLE_ROWS = 8;

const messageOf = (failure: unknown): string | null =>
  failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : null;

export function TrashPreviewDialog({ isOpen, title, preview, isLoading: loading, onConfirm, onCancel, loadError, onRetry }: TrashPreviewDialogProps) {
  const [moving, setMoving] = useState(false);
  const [ownError, setOwnError] = useState<string | null>(null);
  // Every opening starts afresh: a failure of the last visit is not this one's.
  useEffect(() => {
    if (!isOpen) return;
    setMoving(false);
    setOwnError(null);
  }, [isOpen]);
  if (!isOpen) return null;
  const count = preview?.paths.length ?? 0;
  const close = () => !moving && onCancel();
  const confirm = async () => {
    setMoving(true);
    setOwnError(null);
    try {
      await onConfirm();
    } catch (failure) {
      setOwnError(messageOf(failure) ?? t('preview.moveFailed', 'Couldn’t move the items to the Trash'));
    } finally {
      setMoving(false);
    }
  };
  const error = loadError ?? ownError;
  let body;
  if (loading)
    body = (
      <p class="muted preview-loading">
        <span class="spinner" /> {t('preview.analyzing', 'Checking what will be moved…')}
      </p>
    );
  else if (error)
    body = (
      <div class="preview-error" role="alert">
        <Icon name="alert" /> <span>{error}</span>
        <button type="button" class="button" onClick={() => (loadError ? onRetry() : setOwnError(null))}>
          {t('preview.tryAgain', 'Try Again')}
        </button>
      </div>
    );
  else if (!preview) body = <p class="muted">{t('preview.noFiles', 'Nothing selected to move')}</p>;
  else
    body = (
      <>
        <div class="preview-summary">
          <div>
            <span class="muted">{t('preview.itemsToMove', 'Items to move')}</span> <strong data-testid="preview-count">{count}</strong>
          </div>
          <div>
            <span class="muted">{t('audit.previewEstimatedSize', 'Estimated size')}</span> <strong>{formatBytes(preview.total_bytes)}</strong>
          </div>
        </div>
        {touchesRepository(preview.paths) && (
          <div class="preview-warning" role="note">
            <Icon name="alert" /> <strong>{t('preview.gitWarningTitle', 'Git-Tracked Assets Detected')}</strong>
            <p>{t('preview.gitWarningBody', 'Some files in this preview are tracked in git repositories (.git folders or node_modules). Deleting these may break your projects. Review carefully.')}</p>
          </div>
        )}
        {preview.warnings.map((warning) => (
          <div class="preview-warning" role="note">
            <Icon name="alert" /> <span>{String(translateBackendMessage(warning))}</span>
          </div>
        ))}
        <p class="preview-label">{t('preview.itemsToBeMoved', 'Going to the Trash:')}</p>
        <div class="preview-groups">
          {groupPaths(preview.paths).map((group) => (
            <section class="preview-group" data-group={group.id}>
              <h3>
                {t(...groupNames[group.id])}{' '}
                <span class="muted">{t('preview.fileCount', group.paths.length === 1 ? '{{count}} file' : '{{count}} files', { count: group.paths.length })}</span>
              </h3>
              <WindowedList
                items={group.paths}
                rowHeight={PATH_ROW_HEIGHT}
                maxHeight={PATH_ROW_HEIGHT * GROUP_VISIBLE_ROWS}
                rowKey={(_, index) => index}
                label={t(...groupNames[group.id])}
                renderRow={(path) => (
                  <div class="preview-path" title={confirmText(path)}>
                    <ConfirmName text={path} />
                  </div>
                )}
              />
            </section>
          ))}
        </div>
        <p class="preview-note">
          <strong>{t('preview.noteLabel', 'Note:')}</strong> {t('preview.noteBody', 'These files will be moved to Trash and can be restored from Trash if needed.')}
        </p>
      </>
    );
  return (
    <Modal onDismiss={close}>
      <div class="modal-card wide preview-modal" role="dialog" aria-modal="true" aria-labelledby="preview-title" data-testid="trash-preview">
        <header class="modal-header">
          <h2 id="preview-title">{title}</h2>
          <button type="button" class="icon-button" aria-label={t('common.close', 'Close')} disabled={moving} onClick={close}>
            <Icon name="close" />
          </button>
        </header>
        <div class="preview-body">{body}</div>
        <div class="modal-actions">
          <button type="button" class="button" data-autofocus disabled={moving} onClick={close}>
            {t('common.cancel', 'Cancel')}
          </button>
          <button type="button" class="btn large danger trash-action" disabled={moving || loading || count === 0} onClick={confirm}>
            {moving
              ? [<span class="spinner small" aria-hidden="true" />, t('preview.moving', 'Moving to Trash…')]
              : t('preview.moveItems', count === 1 ? 'Move {{count}} Item to Trash' : 'Move {{count}} Items to Trash', { count })}
          </button>
        </div>
      </div>
    </Modal>
  );
}

export interface TrashPreviewProps {
  title: string;
  state: Pick<DryRunPreviewState, 'open' | 'loading' | 'error' | 'preview'>;
  onRetry: () => void;
  onCancel: () => void;
  onConfirm: () => Promise<void>;
}

// The dialog for a view's preview state: in the page only while the preview is open, so each
// opening starts with a fresh dialog.
export function TrashPreview({ title, state, onRetry, onCancel, onConfirm }: TrashPreviewProps) {
  if (!state.open) return null;
  return (
    <TrashPreviewDialog
      isOpen
      title={title}
      isLoading={state.loading}
      loadError={state.error}
      preview={state.preview}
      onRetry={onRetry}
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
