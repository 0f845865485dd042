// The command palette: one input over the actions, the views and the files of the home folder.
// Enter runs the selected row: an action or a view closes the palette, a file is revealed in the
// file manager and the palette stays. It stays mounted; `open` decides whether it shows.

import type { ComponentChildren } from 'preact';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { newScanId } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { fileCategoryColors, formatBytes, formatDate, type FileCategory } from '../shared/commands/format';
import { cancelScan, revealInFinder, searchFiles } from '../shared/commands/wrappers';
import { Modal } from '../shared/dialogs/Modal';
import { t } from '../shared/i18n/i18n';
import { DiskName } from '../shared/names/diskNames';
import { Icon } from '../shared/theme/icons';
import { shortcutText } from '../shared/platform';
import './palette.css';
import { FileSearch, MIN_QUERY_LENGTH, paletteRows, paletteViews, type FileResult, type PaletteAction, type PaletteRow } from './paletteModel';

export interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
  onNavigate: (view: string) => void;
  actions: readonly PaletteAction[];
  search?: FileSearch;
  reveal?: (path: string) => Promise<unknown>;
}

const BADGES: Record<FileCategory, string> = {
  directory: 'Folder', video: 'Video', audio: 'Audio', image: 'Image', archive: 'Archive',
  application: 'App', cache: 'Cache', document: 'Doc', code: 'Developer', other: 'Other',
};

const badgeOf = (category: string): string => {
  const known = (Object.hasOwn(BADGES, category) ? category : 'other') as FileCategory;
  return t(`palette.badge.${known}`, BADGES[known]);
};

const pageSearch = () => new FileSearch({ search: searchFiles, cancel: cancelScan, newId: newScanId });

export function CommandPalette({ open, onClose, onNavigate, actions, search, reveal = revealInFinder }: CommandPaletteProps) {
  const files = useMemo(() => search ?? pageSearch(), [search]);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [revealError, setRevealError] = useState<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const trimmed = query.trim();

  useEffect(() => {
    if (open) files.update(trimmed);
  }, [trimmed, open]);
  useEffect(() => {
    if (open) return;
    files.close();
    setQuery('');
    setSelected(0);
    setRevealError(null);
  }, [open]);
  useEffect(() => () => files.close(), []);

  const views = useMemo(paletteViews, [open]);
  const results = files.results.value;
  const rows = paletteRows(query, actions, views, results);
  useEffect(() => setSelected((old) => Math.min(old, Math.max(0, rows.length - 1))), [rows.length]);
  useLayoutEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-index="${selected}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, open]);

  if (!open) return null;

  const run = (row: PaletteRow | undefined) => {
    if (!row) return;
    if (row.kind === 'action') {
      onClose();
      row.action.run();
    } else if (row.kind === 'view') {
      onClose();
      onNavigate(row.view.id);
    } else {
      setRevealError(null);
      reveal(row.file.path).catch((failure) => setRevealError(failureText(failure)));
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown') setSelected((i) => Math.min(rows.length - 1, i + 1));
    else if (event.key === 'ArrowUp') setSelected((i) => Math.max(0, i - 1));
    else if (event.key === 'Enter') run(rows[selected]);
    else return;
    event.preventDefault();
  };

  const searching = files.searching.value;
  const error = revealError ?? files.error.value;
  const item = (row: PaletteRow, index: number, children: ComponentChildren, tip?: string) => (
    <div
      role="option"
      id={`palette-row-${index}`}
      aria-selected={index === selected}
      class={`palette-row${index === selected ? ' selected' : ''}`}
      data-index={index}
      title={tip}
      onMouseMove={() => index !== selected && setSelected(index)}
      onClick={() => run(row)}
    >
      {children}
    </div>
  );
  let index = -1;
  const section = (kind: PaletteRow['kind']) => rows.filter((row) => row.kind === kind);
  const actionRows = section('action');
  const viewRows = section('view');
  const fileRows = section('file') as Array<Extract<PaletteRow, { kind: 'file' }>>;
  const withFiles = trimmed.length >= MIN_QUERY_LENGTH;
  const count = results?.length ?? 0;
  return (
    <Modal onDismiss={onClose} dismissOnOverlay={false} overlayClass="palette-overlay">
      <div class="palette-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
        <div class="command-palette" role="dialog" aria-modal="true" aria-label={t('palette.dialogAria', 'Command palette')} onKeyDown={onKeyDown} data-testid="command-palette">
          <div class="palette-input-row">
            <Icon name="search" />
            <input
              data-autofocus
              class="palette-input"
              value={query}
              placeholder={t('palette.inputPlaceholder', 'Search files, jump to a view, or run an action…')}
              aria-label={t('palette.inputAria', 'Command palette search')}
              aria-activedescendant={rows.length > 0 ? `palette-row-${selected}` : undefined}
              aria-controls="palette-list"
              onInput={(event) => setQuery((event.currentTarget as HTMLInputElement).value)}
            />
            <kbd class="keycap">{t('palette.esc', 'esc')}</kbd>
          </div>
          <div class="palette-list" id="palette-list" role="listbox" ref={list}>
            {rows.length === 0 && !searching && <p class="palette-empty muted">{t('palette.noMatch', 'No commands or files match “{{query}}”.', { query: trimmed })}</p>}
            {actionRows.length > 0 && <h3 class="palette-section">{t('palette.actions', 'Actions')}</h3>}
            {actionRows.map((row) => {
              index += 1;
              const { action } = row as Extract<PaletteRow, { kind: 'action' }>;
              return item(row, index, <><Icon name={action.icon} /><span class="palette-label">{action.label}</span></>);
            })}
            {viewRows.length > 0 && <h3 class="palette-section">{t('palette.navigate', 'Navigate')}</h3>}
            {viewRows.map((row) => {
              index += 1;
              const { view } = row as Extract<PaletteRow, { kind: 'view' }>;
              return item(row, index, <><Icon name={view.icon} /><span class="palette-label">{view.label}</span><span class="palette-group muted">{view.group}</span></>, view.description);
            })}
            {withFiles && (
              <h3 class="palette-section">
                {t('palette.files', 'Files')}{' '}
                <span class="muted">{searching ? t('palette.searching', 'searching…') : t('palette.resultCount', count === 1 ? '{{count}} result' : '{{count}} results', { count })}</span>
              </h3>
            )}
            {fileRows.map((row) => {
              index += 1;
              return item(row, index, <FileRow file={row.file} />, t('palette.revealTip', 'Reveal in Finder'));
            })}
            {withFiles && !searching && fileRows.length === 0 && <p class="palette-empty muted">{t('palette.noFilesMatch', 'No files match “{{query}}”.', { query: trimmed })}</p>}
            {error && <p class="palette-error" role="alert">{error}</p>}
          </div>
          <footer class="palette-footer muted">
            <span><kbd class="keycap">↑</kbd><kbd class="keycap">↓</kbd> {t('palette.footNavigate', 'navigate')}</span>
            <span><kbd class="keycap">↵</kbd> {t('palette.footRun', 'run')}</span>
            <span><kbd class="keycap">esc</kbd> {t('palette.footClose', 'close')}</span>
          </footer>
        </div>
      </div>
    </Modal>
  );
}

function FileRow({ file }: { file: FileResult }) {
  const colour = fileCategoryColors[file.category as FileCategory] ?? fileCategoryColors.other;
  return (
    <>
      <span class="palette-dot" style={{ background: colour }} aria-hidden="true" />
      <span class="palette-file">
        <DiskName class="palette-label" text={file.name} />
        <DiskName class="palette-path muted" text={file.path} />
      </span>
      <span class="palette-meta muted">{`${file.is_dir ? '—' : formatBytes(file.size)} · ${formatDate(file.modified)}`}</span>
      <span class="badge">{badgeOf(file.category)}</span>
      <Icon name="finder" />
    </>
  );
}

// ⌘K or Ctrl+K, without Alt, toggles the palette anywhere in the window.
export function usePaletteShortcut(toggle: () => void): void {
  const latest = useRef(toggle);
  latest.current = toggle;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.metaKey || event.ctrlKey) && !event.altKey && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        latest.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

// The trigger is named by what it shows, "Search" and its key cap (a name that left them out
// would not answer to the words a person reads off the screen), and described by what it opens.
export function PaletteTrigger({ onOpen }: { onOpen: () => void }) {
  const cap = shortcutText('K');
  const description = useId();
  return (
    <button
      type="button"
      class="palette-trigger"
      aria-describedby={description}
      title={t('toolbar.searchTip', 'Search, navigate, or run an action ({{key}})', { key: cap.replace(' ', '+') })}
      onClick={onOpen}
      data-testid="palette-trigger"
    >
      <Icon name="search" />
      <span>{t('toolbar.search', 'Search')}</span>
      <kbd class="keycap">{cap}</kbd>
      <span id={description} hidden>
        {t('shell.openCommandPalette', 'Open command palette (search, navigate, actions)')}
      </span>
    </button>
  );
}
