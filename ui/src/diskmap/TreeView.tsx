// The tree view: the scanned folder as an expandable table sized side by side with its
// allocated bytes, a breakdown by file type, check boxes that move items to the Trash, and a CSV
// export. It is the keyboard and screen-reader way through the same tree the maps draw. Only
// the rows in view are in the page, so a folder of 100,000 items opens as fast as one of ten.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { displayName, formatBytes, formatDate, formatNumber } from '../shared/commands/format';
import { failureText } from '../shared/commands/failureText';
import { bulkCleanCategory, quicklookPreview, revealInFinder, saveTextFile, startScan } from '../shared/commands/wrappers';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';
import { t } from '../shared/i18n/i18n';
import { visibleRows } from '../shared/lists/windowing';
import { useBoxSize } from './canvas';
import type { ScanNode } from './scanNode';
import { isMapTarget } from './mapTargets';
import { ancestorPaths, CHILDREN_PAGE, flattenRows, isLazy, type TreeRow } from './treeRows';
import { createFolderCounter, csvFileName, extensionBreakdown, percentOf, selectedSize, treeViewCsv, type ChildrenOf } from './treeViewModel';
import { categoryColour, DEFAULT_WIDTHS, gridColumns, PercentBar, SelectionBar, tableMinWidth, TreeHeader, TreeSummary, TypePane } from './treeViewParts';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';

export interface TreeViewProps {
  root: ScanNode;
  scannedPath: string; // the scanned folder, which is shown but never ticked
  onContextMenu: (node: ScanNode, x: number, y: number) => void;
  onDeleted: () => void;
  selectedPath: string | null;
  onSelect: (node: ScanNode) => void;
}

const ROW_PX = 30;
// Items moved from the tree view are recorded as what they are: a manual removal, not junk.
const MANUAL_CLEANUP = 'manual';

export function TreeView({ root, scannedPath, onContextMenu, onDeleted, selectedPath, onSelect }: TreeViewProps) {
  const [expanded, setExpanded] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [loaded, setLoaded] = useState<ReadonlyMap<string, ScanNode>>(new Map());
  const [loading, setLoading] = useState<ReadonlySet<string>>(new Set());
  const [shown, setShown] = useState<ReadonlyMap<string, number>>(new Map());
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [widths, setWidths] = useState<number[]>([...DEFAULT_WIDTHS]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [focusKey, setFocusKey] = useState<string | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const grid = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const viewport = useBoxSize(body);
  const loadingRef = useRef(new Set<string>());

  // A new scan of another folder starts with nothing selected and nothing opened.
  useEffect(() => {
    setSelected(new Set());
    setExpanded(new Map());
    setShown(new Map());
    setLoaded(new Map());
  }, [root.path]);

  const childrenOf: ChildrenOf = (node) => (loaded.get(node.path) ?? node).children ?? [];
  const counts = useMemo(() => createFolderCounter(childrenOf), [root, loaded]);
  const breakdown = useMemo(() => extensionBreakdown(root, childrenOf), [root, loaded]);
  const rows = useMemo(
    () => flattenRows(root, { expanded, loaded, loading, shown, selectedPath }),
    [root, expanded, loaded, loading, shown, selectedPath],
  );

  const load = async (node: ScanNode) => {
    if (!isLazy(node) || loaded.has(node.path) || loadingRef.current.has(node.path)) return;
    loadingRef.current.add(node.path);
    setLoading(new Set(loadingRef.current));
    try {
      const subtree = (await startScan(node.path, true, null)) as ScanNode;
      setLoaded((old) => new Map(old).set(node.path, subtree));
    } catch {
      // The folder stays closed and is tried again the next time it is opened.
    } finally {
      loadingRef.current.delete(node.path);
      setLoading(new Set(loadingRef.current));
    }
  };

  const setOpen = (node: ScanNode, open: boolean) => {
    setExpanded((old) => new Map(old).set(node.path, open));
    if (open) void load(node);
  };

  // The way to the selected item opens, and its row comes into view.
  useEffect(() => {
    if (selectedPath === null) return;
    const ancestors = ancestorPaths(root.path, selectedPath);
    if (ancestors.length === 0) return;
    setExpanded((old) => {
      const next = new Map(old);
      for (const path of ancestors) next.set(path, true);
      return next;
    });
    for (const row of rows) if (row.kind === 'node' && ancestors.includes(row.node.path)) void load(row.node);
  }, [selectedPath, root]);

  const indexOf = (key: string | null) => (key === null ? -1 : rows.findIndex((row) => row.key === key));
  const scrollToIndex = (index: number) => {
    const element = body.current;
    if (!element || index < 0) return;
    const top = index * ROW_PX;
    if (top < element.scrollTop) element.scrollTop = top;
    else if (top + ROW_PX > element.scrollTop + element.clientHeight) element.scrollTop = top + ROW_PX - element.clientHeight;
    setScrollTop(element.scrollTop);
  };
  useLayoutEffect(() => scrollToIndex(indexOf(selectedPath)), [selectedPath, rows.length]);
  useLayoutEffect(() => {
    const index = indexOf(focusKey);
    if (index < 0) return;
    scrollToIndex(index);
    grid.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`)?.focus();
  }, [focusKey]);

  const rootItems = root.children ?? [];
  const selectable = rootItems.filter((child) => isMapTarget(child, scannedPath));
  const allState = selectable.length > 0 && selectable.every((c) => selected.has(c.path)) ? 'all' : selectable.some((c) => selected.has(c.path)) ? 'some' : 'none';
  const toggleAll = () => setSelected(allState === 'all' ? new Set() : new Set(selectable.map((c) => c.path)));
  const toggle = (node: ScanNode) => {
    if (!isMapTarget(node, scannedPath)) return;
    setSelected((old) => {
      const next = new Set(old);
      if (next.has(node.path)) next.delete(node.path);
      else next.add(node.path);
      return next;
    });
  };

  const trashSelected = async () => {
    const paths = [...selected];
    const count = paths.length;
    const confirmed = await askConfirm({
      title: t('treeview.confirmTitle', 'Move selected items to the Trash?'),
      message: (
        <p class="confirm-message">
          {t(
            'treeview.confirmMessage',
            count === 1
              ? 'Move {{count}} selected item to the Trash?\n\nItems go to the system Trash and can be restored until you empty it.'
              : 'Move {{count}} selected items to the Trash?\n\nItems go to the system Trash and can be restored until you empty it.',
            { count },
          )}
        </p>
      ),
      confirmLabel: t('treeview.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setBusy(true);
    setError(null);
    try {
      await bulkCleanCategory(MANUAL_CLEANUP, paths);
      setSelected(new Set());
      onDeleted();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const exportCsv = async () => {
    try {
      await saveTextFile(csvFileName(root.name), treeViewCsv(root, childrenOf), t('treeview.csvFileType', 'CSV'), ['csv']);
    } catch (failure) {
      setError(t('treeview.exportError', 'Could not export CSV: {{msg}}', { msg: failureText(failure) }));
    }
  };

  const moveFocus = (index: number) => {
    const row = rows[index];
    if (row) setFocusKey(row.key);
  };
  const onRowKey = (event: KeyboardEvent, index: number) => {
    const row = rows[index];
    if (row.kind !== 'node') return;
    const { node, expandable, expanded: open, depth } = row;
    switch (event.key) {
      case 'ArrowDown':
        moveFocus(Math.min(rows.length - 1, index + 1));
        break;
      case 'ArrowUp':
        moveFocus(Math.max(0, index - 1));
        break;
      case 'ArrowRight':
        if (expandable && !open) setOpen(node, true);
        else if (open) moveFocus(index + 1);
        break;
      case 'ArrowLeft':
        if (expandable && open) setOpen(node, false);
        else for (let i = index - 1; i >= 0; i -= 1) if (rows[i].depth < depth && rows[i].kind === 'node') return void (event.preventDefault(), moveFocus(i));
        break;
      case ' ':
        quicklookPreview(node.path).catch((failure) => setError(failureText(failure)));
        break;
      case 'Enter':
        revealInFinder(node.path).catch((failure) => setError(failureText(failure)));
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const { start, end } = visibleRows(rows.length, ROW_PX, scrollTop, viewport.height || 600);
  const indexes: number[] = [];
  const focusIndex = indexOf(focusKey);
  if (focusIndex >= 0 && (focusIndex < start || focusIndex >= end)) indexes.push(focusIndex);
  for (let i = start; i < end; i += 1) indexes.push(i);
  const template = gridColumns(widths);
  const selectedBytes = useMemo(() => selectedSize(root, selected, childrenOf), [root, selected, loaded]);
  return (
    <div class="tree-view">
      <TreeSummary root={root} counts={counts(root)} onExport={() => void exportCsv()} />
      <ErrorBanner testId="tree-error">{error}</ErrorBanner>
      {selected.size > 0 && <SelectionBar count={selected.size} bytes={selectedBytes} busy={busy} onClear={() => setSelected(new Set())} onTrash={() => void trashSelected()} />}
      <div class="tree-panes">
        <section class="tree-pane" tabIndex={-1} aria-label={t('treeview.tableAria', 'Disk usage tree')}>
          <div class="tree-scroll" style={{ minWidth: `${tableMinWidth(widths)}px` }}>
            <div ref={grid} role="treegrid" aria-label={t('treeview.tableAria', 'Disk usage tree')} aria-rowcount={rows.length + 1} class="tree-grid">
              <TreeHeader widths={widths} onWidths={setWidths} allState={allState} hasSelectable={selectable.length > 0} onToggleAll={toggleAll} />
              <div ref={body} class="tree-body" role="rowgroup" onScroll={(event) => setScrollTop((event.currentTarget as HTMLDivElement).scrollTop)}>
                <div style={{ height: `${rows.length * ROW_PX}px`, position: 'relative' }}>
                  {indexes.map((index) => (
                    <RowView
                      key={rows[index].key}
                      row={rows[index]}
                      index={index}
                      template={template}
                      root={root}
                      scannedPath={scannedPath}
                      counts={counts}
                      selected={selected}
                      selectedPath={selectedPath}
                      onToggle={toggle}
                      onActivate={(node, expandable, open) => {
                        onSelect(node);
                        if (expandable) setOpen(node, !open);
                      }}
                      onKey={onRowKey}
                      onFocusRow={(key) => setFocusKey(key)}
                      onMore={(path, all) => setShown((old) => new Map(old).set(path, all ? Infinity : (old.get(path) ?? CHILDREN_PAGE) + CHILDREN_PAGE))}
                      onContextMenu={onContextMenu}
                    />
                  ))}
                </div>
              </div>
            </div>
          </div>
        </section>
        <TypePane rows={breakdown.rows} total={breakdown.total} />
      </div>
    </div>
  );
}

interface RowViewProps {
  row: TreeRow;
  index: number;
  template: string;
  root: ScanNode;
  scannedPath: string;
  counts: (node: ScanNode) => { files: number; folders: number; items: number };
  selected: ReadonlySet<string>;
  selectedPath: string | null;
  onToggle: (node: ScanNode) => void;
  onActivate: (node: ScanNode, expandable: boolean, open: boolean) => void;
  onKey: (event: KeyboardEvent, index: number) => void;
  onFocusRow: (key: string) => void;
  onMore: (path: string, all: boolean) => void;
  onContextMenu: (node: ScanNode, x: number, y: number) => void;
}

function RowView(props: RowViewProps) {
  const { row, index, template } = props;
  const style = { position: 'absolute', top: `${index * ROW_PX}px`, height: `${ROW_PX}px`, left: 0, right: 0, gridTemplateColumns: template } as const;
  const indent = { paddingInlineStart: `${16 * row.depth}px` };
  if (row.kind === 'loading')
    return (
      <div class="tree-row tree-loading" role="row" style={style}>
        <span class="tree-cell" />
        <span class="tree-cell muted" role="gridcell" style={indent}>
          {t('treeview.loading', 'Loading…')}
        </span>
      </div>
    );
  if (row.kind === 'more') {
    const more = Math.min(CHILDREN_PAGE, row.remaining);
    return (
      <div class="tree-row tree-more" role="row" style={style}>
        <span class="tree-cell" />
        <span class="tree-cell" role="gridcell" style={indent}>
          <button type="button" class="btn small" onClick={() => props.onMore(row.parentPath, false)}>
            {t('treeview.showMore', 'Show More ({{count}})', { count: more })}
          </button>{' '}
          <button type="button" class="btn small" onClick={() => props.onMore(row.parentPath, true)}>
            {t('treeview.showAll', 'Show All ({{count}} more)', { count: row.remaining })}
          </button>
        </span>
      </div>
    );
  }
  const { node, expandable, expanded, depth } = row;
  const name = displayName(node.name, node.path) || node.path;
  const folder = node.is_dir ? props.counts(node) : null;
  const isTabStop = depth === 0 || node.path === props.selectedPath;
  const tickable = isMapTarget(node, props.scannedPath);
  const checked = tickable && props.selected.has(node.path);
  return (
    <div
      class={`tree-row${node.path === props.selectedPath ? ' selected' : ''}`}
      role="row"
      aria-level={depth + 1}
      aria-expanded={expandable ? expanded : undefined}
      aria-selected={node.path === props.selectedPath}
      tabIndex={isTabStop ? 0 : -1}
      title={nameTip(node.path)}
      data-row-index={index}
      data-path={node.path}
      style={style}
      onClick={() => props.onActivate(node, expandable, expanded)}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget) props.onKey(event, index);
      }}
      onFocus={(event) => event.target === event.currentTarget && props.onFocusRow(row.key)}
      onContextMenu={(event) => {
        event.preventDefault();
        props.onContextMenu(node, event.clientX, event.clientY);
      }}
    >
      <span class="tree-cell" role="gridcell" onClick={(event) => event.stopPropagation()}>
        <input
          type="checkbox"
          aria-label={t('treeview.selectItem', 'Select {{name}}', { name: wireDisplayText(name) })}
          checked={checked}
          disabled={!tickable}
          onChange={() => props.onToggle(node)}
        />
      </span>
      <span class="tree-cell tree-name" role="gridcell" style={indent}>
        {expandable ? <span class="tree-chevron" aria-hidden="true">{expanded ? '▾' : '▸'}</span> : <span class="tree-chevron" aria-hidden="true" />}
        {node.is_dir ? <span aria-hidden="true">📁</span> : <span class="swatch" style={{ background: categoryColour(node.category) }} />}
        <DiskName class="tree-label" text={name} />
        {node.inaccessible && <span aria-hidden="true">🔒</span>}
        {node.protected && (
          <span class="badge protected-badge" title={t('treeview.protectedTip', 'In your protected folders: shown for its size only, never opened or cleaned.')}>
            {`🔒 ${t('treeview.protected', 'Protected')}`}
          </span>
        )}
      </span>
      <span class="tree-cell" role="gridcell">
        <PercentBar percent={percentOf(node.size, props.root.size)} colour={categoryColour(node.category)} />
      </span>
      <span class="tree-cell num" role="gridcell">{formatBytes(node.size)}</span>
      <span class="tree-cell num" role="gridcell">{formatBytes(node.allocation_size ?? node.size)}</span>
      <span class="tree-cell num" role="gridcell">{folder ? formatNumber(folder.items) : '—'}</span>
      <span class="tree-cell num" role="gridcell">{folder ? formatNumber(folder.files) : '—'}</span>
      <span class="tree-cell num" role="gridcell">{folder ? formatNumber(folder.folders) : '—'}</span>
      <span class="tree-cell" role="gridcell">{formatDate(node.modified)}</span>
    </div>
  );
}

