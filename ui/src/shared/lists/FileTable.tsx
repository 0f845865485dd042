// A table of files to pick from: a checkbox and the given columns per row, a click on a row
// toggles it, a right-click asks for the row's menu; as many rows as fit the view, then "Show
// All".
//
//   <FileTable rows={items} rowKey={(r) => r.path} columns={[{ key: 'name', label: 'Name', cell: (r) => r.name }]}
//     isSelected={(r) => picked[r.path]} onToggle={(r) => …} selectLabel={(r) => `Select ${r.name}`}
//     noun="files" header={<TriCheckbox …/>} onContextMenu={(r, x, y) => …} />
//
// With `sort` (a list's sort state), a column with a `sortTip` has a clickable head that
// selects it and shows ▲ or ▼ while it is the active one.

import type { ComponentChild } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { collapseItems } from './collapsibleList';
import { fittingRowCount } from './fittingRowCount';
import { ShowAllButton } from './ShowAllButton';
import { WindowedList } from './WindowedList';
import type { SortState } from './sorting';
import './fileTable.css';

export interface FileColumn<T> {
  key: string;
  label: string;
  cell: (row: T) => ComponentChild;
  sortTip?: string;
}

export interface FileTableProps<T> {
  rows: readonly T[];
  rowKey: (row: T) => string;
  columns: readonly FileColumn<T>[];
  isSelected: (row: T) => boolean;
  onToggle: (row: T) => void;
  selectLabel: (row: T) => string;
  noun: string;
  header?: ComponentChild;  // drawn before the column titles, above the checkboxes
  disabled?: boolean;
  onContextMenu?: (row: T, x: number, y: number) => void;
  sort?: Pick<SortState, 'activeKey' | 'dir' | 'selectField'>;
  testId?: string;
}

function SortHead<T>({ column, sort, disabled }: { column: FileColumn<T>; sort: NonNullable<FileTableProps<T>['sort']>; disabled?: boolean }) {
  const active = sort.activeKey === column.key;
  return (
    <button type="button" class="file-head-sort" aria-pressed={active} title={column.sortTip} disabled={disabled} onClick={() => sort.selectField(column.key)}>
      {column.label}
      {active && <span aria-hidden="true">{sort.dir === 'asc' ? ' ▲' : ' ▼'}</span>}
    </button>
  );
}

const ROW_HEIGHT = 36;
const MAX_HEIGHT = ROW_HEIGHT * 14;

export function FileTable<T>(props: FileTableProps<T>) {
  const { rows, columns, disabled } = props;
  const [expanded, setExpanded] = useState(false);
  const table = useRef<HTMLDivElement>(null);
  const fit = fittingRowCount(rows.length);
  // The view's pane is what scrolls; the rows that fit are measured against it.
  useLayoutEffect(() => {
    fit.containerRef.current = table.current?.closest<HTMLElement>('.view-pane') ?? table.current;
    fit.firstRowRef.current = table.current?.querySelector<HTMLElement>('.file-row:not(.file-head)') ?? null;
  });
  const view = collapseItems(rows, fit.limit, expanded);
  const style = { gridTemplateColumns: `28px repeat(${columns.length}, minmax(0, 1fr))` };
  return (
    <div ref={table} class="file-table" data-testid={props.testId}>
      <div class="file-row file-head" style={style}>
        <span>{props.header}</span>
        {columns.map((c) => (
          <span key={c.key}>{c.sortTip && props.sort ? <SortHead column={c} sort={props.sort} disabled={disabled} /> : c.label}</span>
        ))}
      </div>
      <WindowedList
        items={view.shown}
        rowHeight={ROW_HEIGHT}
        maxHeight={expanded ? MAX_HEIGHT : ROW_HEIGHT * Math.max(1, view.shown.length)}
        rowKey={props.rowKey}
        renderRow={(row) => {
          const selected = props.isSelected(row);
          return (
            <div
              class={`file-row${selected ? ' file-row-selected' : ''}`}
              style={style}
              data-testid="file-row"
              data-path={props.rowKey(row)}
              onClick={(event) => {
                if (!disabled && (event.target as HTMLElement).tagName !== 'INPUT') props.onToggle(row);
              }}
              onContextMenu={(event) => {
                if (!props.onContextMenu) return;
                event.preventDefault();
                props.onContextMenu(row, event.clientX, event.clientY);
              }}
            >
              <input type="checkbox" aria-label={props.selectLabel(row)} checked={selected} disabled={disabled} onChange={() => props.onToggle(row)} />
              {columns.map((c) => (
                <span key={c.key} class={`file-cell file-${c.key}`}>
                  {c.cell(row)}
                </span>
              ))}
            </div>
          );
        }}
      />
      {view.collapsible && (
        <ShowAllButton expanded={expanded} hiddenCount={view.hiddenCount} totalCount={rows.length} noun={props.noun} onToggle={() => setExpanded((e) => !e)} />
      )}
    </div>
  );
}
