// The pieces around the tree view's table: the header with its resizable columns, the
// selection bar, the summary and the file-type pane.

import { useRef } from 'preact/hooks';
import { displayName, fileCategoryColors, formatBytes, formatNumber, formatPercent, type FileCategory } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { WindowedList } from '../shared/lists/WindowedList';
import { DiskName, nameTip } from '../shared/names/diskNames';
import type { ScanNode } from './scanNode';
import { percentOf, type ExtensionRow, type FolderCounts } from './treeViewModel';

export interface Column {
  id: string;
  key: string;
  label: string;
  width: number;
}

export const COLUMNS: readonly Column[] = [
  { id: 'pct', key: 'treeview.colPct', label: '%', width: 110 },
  { id: 'size', key: 'treeview.colSize', label: 'Size', width: 92 },
  { id: 'allocated', key: 'treeview.colAllocated', label: 'Allocated', width: 92 },
  { id: 'items', key: 'treeview.colItems', label: 'Items', width: 84 },
  { id: 'files', key: 'treeview.colFiles', label: 'Files', width: 84 },
  { id: 'folders', key: 'treeview.colFolders', label: 'Folders', width: 84 },
  { id: 'modified', key: 'treeview.colModified', label: 'Modified', width: 108 },
];
export const DEFAULT_WIDTHS: readonly number[] = COLUMNS.map((c) => c.width);
export const MIN_COLUMN_PX = 48;
export const NAME_MIN_PX = 176;
export const CHECK_COLUMN_PX = 34;

export const categoryColour = (category: string | undefined): string =>
  fileCategoryColors[(category ?? 'other') as FileCategory] ?? fileCategoryColors.other;

export const gridColumns = (widths: readonly number[]): string => `${CHECK_COLUMN_PX}px minmax(${NAME_MIN_PX}px, 1fr) ${widths.map((w) => `${w}px`).join(' ')}`;
export const tableMinWidth = (widths: readonly number[]): number => NAME_MIN_PX + CHECK_COLUMN_PX + widths.reduce((a, b) => a + b, 0);

// The resizer sits at the column's left edge, so dragging it left widens the column.
export const resizedWidth = (startWidth: number, startX: number, x: number): number => Math.max(MIN_COLUMN_PX, startWidth - (x - startX));

interface HeaderProps {
  widths: readonly number[];
  onWidths: (widths: number[]) => void;
  allState: 'none' | 'some' | 'all';
  hasSelectable: boolean;
  onToggleAll: () => void;
}

export function TreeHeader({ widths, onWidths, allState, hasSelectable, onToggleAll }: HeaderProps) {
  const drag = useRef<{ index: number; x: number; width: number } | null>(null);
  const startResize = (index: number, event: PointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    drag.current = { index, x: event.clientX, width: widths[index] };
    document.body.classList.add('column-resizing');
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      onWidths(widths.map((w, i) => (i === d.index ? resizedWidth(d.width, d.x, e.clientX) : w)));
    };
    const up = () => {
      drag.current = null;
      document.body.classList.remove('column-resizing');
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };
  const reset = () => onWidths([...DEFAULT_WIDTHS]);
  return (
    <div class="tree-row tree-header" role="row" style={{ gridTemplateColumns: gridColumns(widths) }}>
      <span role="columnheader" class="tree-cell">
        <input
          type="checkbox"
          aria-label={t('treeview.selectAllTopAria', 'Select all top-level items')}
          title={t('treeview.selectAllTopTip', 'Select / deselect all top-level items')}
          checked={allState === 'all'}
          ref={(box) => {
            if (box) box.indeterminate = allState === 'some';
          }}
          disabled={!hasSelectable}
          onChange={onToggleAll}
        />
      </span>
      <span role="columnheader" class="tree-cell tree-name-head">
        {t('treeview.colName', 'Name')}
        <button type="button" class="icon-button tree-reset-widths" title={t('treeview.resetWidthsTip', 'Reset column widths')} aria-label={t('treeview.resetWidthsAria', 'Reset column widths')} onClick={reset}>
          ↔
        </button>
      </span>
      {COLUMNS.map((column, index) => (
        <span role="columnheader" class="tree-cell tree-num-head">
          <span
            role="separator"
            aria-orientation="vertical"
            aria-label={t('treeview.resizeColumn', 'Resize column')}
            class="column-resizer"
            onPointerDown={(event) => startResize(index, event)}
            onClick={(event) => event.stopPropagation()}
            onDblClick={(event) => {
              event.stopPropagation();
              reset();
            }}
          />
          {t(column.key, column.label)}
        </span>
      ))}
    </div>
  );
}

export function SelectionBar(props: { count: number; bytes: number; busy: boolean; onClear: () => void; onTrash: () => void }) {
  const { count, bytes, busy } = props;
  return (
    <div class="tree-selection-bar">
      <strong>{formatNumber(count)}</strong> <span>{t('treeview.selected', 'selected ·')}</span> <span>{formatBytes(bytes)}</span>
      <button type="button" class="btn" onClick={props.onClear} disabled={busy}>
        {t('treeview.clear', 'Clear')}
      </button>
      <button type="button" class="btn danger trash-action" title={t('treeview.moveSelectedTip', 'Move the selected items to Trash')} onClick={props.onTrash} disabled={busy} data-testid="tree-trash">
        {busy ? t('treeview.movingToTrash', 'Moving to Trash…') : t('treeview.moveCountToTrash', 'Move {{count}} to Trash', { count })}
      </button>
    </div>
  );
}

export function TreeSummary({ root, counts, onExport }: { root: ScanNode; counts: FolderCounts; onExport: () => void }) {
  return (
    <div class="tree-summary">
      <div>
        <span class="muted">{t('treeview.scanned', 'Scanned')}</span> <strong title={nameTip(root.path)}>
          <DiskName text={displayName(root.name, root.path)} />
        </strong>
      </div>
      <div>
        <span class="muted">{t('treeview.totalSize', 'Total Size')}</span> <strong>{formatBytes(root.size)}</strong>
      </div>
      <div>
        <span class="muted">{t('treeview.files', 'Files')}</span> <strong>{formatNumber(counts.files)}</strong>
      </div>
      <div>
        <span class="muted">{t('treeview.folders', 'Folders')}</span> <strong>{formatNumber(counts.folders)}</strong>
      </div>
      <button type="button" class="btn" title={t('treeview.exportCsvTip', 'Export the file-type breakdown to a CSV file')} onClick={onExport} data-testid="tree-export">
        {t('common.exportCsv', 'Export CSV')}
      </button>
    </div>
  );
}

export function PercentBar({ percent, colour }: { percent: number; colour: string }) {
  const width = Math.min(100, Number(percent.toFixed(1)));
  return (
    <span class="pct-cell">
      <span class="pct-bar" aria-hidden="true">
        <span style={{ width: `${width}%`, background: colour }} />
      </span>
      <span class="pct-text">{formatPercent(percent)}</span>
    </span>
  );
}

export function TypePane({ rows, total }: { rows: readonly ExtensionRow[]; total: number }) {
  return (
    <section class="tree-types" aria-label={t('treeview.colExtension', 'Extension')}>
      <div class="tree-type-row tree-type-head">
        <span>{t('treeview.colExtension', 'Extension')}</span>
        <span>{t('treeview.colPct', '%')}</span>
        <span>{t('treeview.colSize', 'Size')}</span>
        <span>{t('treeview.colFiles', 'Files')}</span>
      </div>
      <WindowedList
        items={rows}
        rowHeight={28}
        maxHeight={520}
        rowKey={(row) => row.ext}
        renderRow={(row) => (
          <div class="tree-type-row">
            <span class="tree-type-ext">
              <span class="swatch" style={{ background: categoryColour(row.category) }} />
              <DiskName text={row.ext} />
            </span>
            <PercentBar percent={percentOf(row.size, total)} colour={categoryColour(row.category)} />
            <span>{formatBytes(row.size)}</span>
            <span>{formatNumber(row.files)}</span>
          </div>
        )}
      />
    </section>
  );
}
