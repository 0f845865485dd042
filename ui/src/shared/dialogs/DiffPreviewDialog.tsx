// In developer mode this replaces the plain confirmation: a diff-style listing of what a cleanup
// removes and what it leaves, exportable as a .patch file, before anything is touched.

import { saveTextFile } from '../commands/wrappers';
import { formatBytes } from '../commands/format';
import { t } from '../i18n/i18n';
import { WindowedList } from '../lists/WindowedList';
import { ConfirmName, confirmText } from '../names/diskNames';
import { Modal } from './Modal';
import { buildDiffPatch, type DiffEntry } from './diffPatch';

export interface DiffPreviewDialogProps {
  title: string;
  reclaimed: readonly DiffEntry[];
  preserved?: readonly DiffEntry[];
  onExecute: () => void;
  onCancel: () => void;
  busy: boolean;
}

const LINE_HEIGHT = 18;
const VISIBLE_LINES = 16;

interface Line {
  entry: DiffEntry;
  removed: boolean;
}

function DiffLine({ entry, removed }: Line) {
  const note = removed ? entry.note : entry.note || t('diff.preserved', 'preserved');
  return (
    <div class={`diff-line ${removed ? 'diff-del' : 'diff-context'}`} title={confirmText(entry.path)}>
      <span class="diff-gutter" aria-hidden="true">
        {removed ? '-' : ' '}
      </span>
      <ConfirmName class="diff-path" text={entry.path} /> <span class="diff-size">[{formatBytes(entry.size)}]</span>
      {note && <span class="diff-note"> {note}</span>}
    </div>
  );
}

async function exportPatch(title: string, reclaimed: readonly DiffEntry[], preserved: readonly DiffEntry[], total: number): Promise<void> {
  try {
    await saveTextFile(`brisklane-${Date.now()}.patch`, buildDiffPatch(title, reclaimed, preserved, total), 'Patch', ['patch']);
  } catch (failure) {
    // The export is an extra for auditing; a failed save must not disturb the decision at hand.
    console.error('Exporting the cleanup diff failed:', failure);
  }
}

export function DiffPreviewDialog({ title, reclaimed, preserved = [], onExecute, onCancel, busy }: DiffPreviewDialogProps) {
  const total = reclaimed.reduce((sum, entry) => sum + (entry.size > 0 ? entry.size : 0), 0);
  const cancel = () => !busy && onCancel();
  const count = reclaimed.length;
  const lines: Line[] = [...reclaimed.map((entry) => ({ entry, removed: true })), ...preserved.map((entry) => ({ entry, removed: false }))];
  return (
    <Modal onDismiss={cancel}>
      <div class="modal-card diff-modal" role="dialog" aria-modal="true" aria-labelledby="diff-title" data-testid="diff-preview">
        <h2 id="diff-title">
          {title} <span class="badge diff-badge">{t('diff.dryRun', 'DRY RUN')}</span>
        </h2>
        <div class="diff-block" role="region" aria-label={t('diff.previewAria', 'Unified diff preview')}>
          <div class="diff-hunk">{t('diff.hunkBefore', '--- a/disk (current)')}</div>
          <div class="diff-hunk">{t('diff.hunkAfter', '+++ b/disk (after cleanup)')}</div>
          {count === 0 && preserved.length === 0 && <div class="diff-line diff-empty muted">{t('diff.nothingSelected', '(nothing selected)')}</div>}
          <WindowedList
            items={lines}
            rowHeight={LINE_HEIGHT}
            maxHeight={LINE_HEIGHT * VISIBLE_LINES}
            rowKey={(_, index) => index}
            renderRow={(line) => <DiffLine {...line} />}
          />
        </div>
        <p class="diff-summary">
          {t('diff.summary', count === 1 ? '{{count}} file changed, -{{size}} space reclaimed (DRY RUN)' : '{{count}} files changed, -{{size}} space reclaimed (DRY RUN)', {
            count,
            size: formatBytes(total),
          })}
        </p>
        <div class="modal-actions">
          <button type="button" class="button diff-export" onClick={() => void exportPatch(title, reclaimed, preserved, total)}>
            {t('diff.exportDiff', 'Export Diff (.patch)')}
          </button>
          <button type="button" class="button" data-autofocus disabled={busy} onClick={cancel}>
            {t('common.cancel', 'Cancel')}
          </button>
          <button type="button" class="btn large danger" disabled={busy || count === 0} onClick={onExecute}>
            {busy ? t('diff.executing', 'Executing…') : t('diff.executeDeletion', 'Execute Deletion')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
