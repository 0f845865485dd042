// The Large Files view's second finder: big folders that a project's .gitignore keeps out of
// git. It scans only on request, keeps its own selection and errors, and removes without a
// preview after its own confirmation.

import { useEffect, useRef, useState } from 'preact/hooks';
import { cancelScan, deleteLargeFiles, scanIgnoredFolders } from '../shared/commands/wrappers';
import { newScanId } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { FileTable } from '../shared/lists/FileTable';
import { sumPositive } from '../shared/lists/sorting';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { revealItem } from '../shared/queue/revealItem';
import { selectAll, selectAllState, selectedOf, withoutPaths, type IgnoredFolder } from './largeFilesModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

const IGNORED_MIN_SIZE_MB = 100;

export function IgnoredFoldersSection() {
  const [folders, setFolders] = useState<IgnoredFolder[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selection, setSelection] = useState<Record<string, boolean>>({});
  const running = useRef<string | null>(null);

  // A scan still running when the view goes away is cancelled.
  useEffect(
    () => () => {
      if (running.current !== null) cancelScan(running.current).catch(() => {});
    },
    [],
  );

  const busy = scanning || deleting;
  const list = folders ?? [];
  const selected = selectedOf(list, selection);
  const selectedSize = sumPositive(selected, (f) => f.size);

  const scan = async () => {
    const scanId = newScanId();
    running.current = scanId;
    setScanning(true);
    setError(null);
    try {
      setFolders((await scanIgnoredFolders(IGNORED_MIN_SIZE_MB, scanId)) as IgnoredFolder[]);
      setSelection({});
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      running.current = null;
      setScanning(false);
    }
  };

  const remove = async () => {
    if (selected.length === 0) return;
    const confirmed = await askConfirm({
      title: t('large.ignoredConfirmTitle', 'Move the selected folders to Trash?'),
      message: t(
        'large.ignoredConfirmBody',
        'This frees about {{size}}. Git does not track these folders, so your repository cannot bring back anything inside them. They stay in the Trash until you empty it.',
        { size: formatBytes(selectedSize) },
      ),
      confirmLabel: t('large.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    const paths = selected.map((f) => f.path);
    setDeleting(true);
    setError(null);
    try {
      await deleteLargeFiles(paths);
      setFolders((current) => withoutPaths(current ?? [], paths));
      setSelection({});
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setDeleting(false);
    }
  };

  const state = selectAllState(list, selection);
  return (
    <section class="card large-ignored" data-testid="large-ignored">
      <div class="large-ignored-head">
        <div>
          <h2>{t('large.ignoredTitle', 'Git-ignored folders')}</h2>
          <p class="muted">{t('large.ignoredDesc', "Big folders that a project's .gitignore keeps out of git, like run outputs, logs and generated data.")}</p>
        </div>
        <button type="button" class="button" disabled={busy} onClick={() => void scan()} data-testid="large-ignored-scan">
          {scanning
            ? t('large.ignoredScanning', 'Looking through your projects…')
            : folders === null
              ? t('large.ignoredScan', 'Find git-ignored folders')
              : t('common.refresh', 'Refresh')}
        </button>
      </div>
      <ErrorBanner testId="large-ignored-error">{error}</ErrorBanner>
      {folders !== null && folders.length === 0 && <p class="muted">{t('large.ignoredNone', 'No large git-ignored folders found.')}</p>}
      {list.length > 0 && (
        <>
          <p class="banner banner-warning">
            {t(
              'large.ignoredWarn',
              'Ignored by git does not mean safe to delete. These folders can hold datasets, trained models or local databases. Open each one and check it first. Nothing is selected for you.',
            )}
          </p>
          <FileTable
            testId="large-ignored-table"
            rows={list}
            rowKey={(f) => f.path}
            header={
              <TriCheckbox state={state} aria-label={t('common.selectAll', 'Select all')} disabled={busy} onChange={() => setSelection(selectAll(list, state !== 'all'))} />
            }
            columns={[
              { key: 'name', label: t('large.colName', 'Name'), cell: (f) => <span title={nameTip(f.path)}><DiskName text={f.name || f.path} /></span> },
              { key: 'project', label: t('large.ignoredColProject', 'Project'), cell: (f) => <span title={nameTip(f.repo)}><DiskName text={f.repo_name} /></span> },
              { key: 'size', label: t('large.colSize', 'Size'), cell: (f) => formatBytes(f.size) },
              { key: 'files', label: t('large.ignoredColFiles', 'Files'), cell: (f) => formatNumber(f.file_count) },
              { key: 'age', label: t('large.colAge', 'Age'), cell: (f) => t('large.ageDays', '{{days}}d', { days: f.age_days }) },
              {
                key: 'reveal',
                label: '',
                cell: (f) => (
                  <button
                    type="button"
                    class="btn small"
                    onClick={(event) => {
                      event.stopPropagation();
                      void revealItem(f.path, setError);
                    }}
                  >
                    {t('large.ignoredReveal', 'Show in Finder')}
                  </button>
                ),
              },
            ]}
            isSelected={(f) => selection[f.path] === true}
            onToggle={(f) => setSelection({ ...selection, [f.path]: selection[f.path] !== true })}
            selectLabel={(f) => t('similar.selectFile', 'Select {{name}}', { name: wireDisplayText(f.name) })}
            noun={t('large.nounFolders', 'folders')}
            disabled={busy}
          />
          <div class="large-ignored-foot">
            <span>
              {selected.length} {t('large.selected', 'selected')} · {formatBytes(selectedSize)}
            </span>
            <button type="button" class="btn danger" disabled={busy || selected.length === 0} onClick={() => void remove()} data-testid="large-ignored-trash">
              {deleting ? t('large.movingToTrash', 'Moving to Trash…') : t('large.moveToTrashWithSize', 'Move to Trash ({{size}})', { size: formatBytes(selectedSize) })}
            </button>
          </div>
        </>
      )}
    </section>
  );
}
