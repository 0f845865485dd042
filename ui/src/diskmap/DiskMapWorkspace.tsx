// The disk map's two views around the drawing: the Full Disk Access banner, the breadcrumb, the
// whole-disk note, the scan progress or the map (treemap or sunburst) or the tree view, the empty
// states and the status bar. The session holds every state shown here.

import { useState } from 'preact/hooks';
import { openFullDiskAccessSettings } from '../shared/commands/wrappers';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { DiskScanProgress } from '../shared/blocks/ScanProgress';
import { EmptyState } from '../shared/blocks/EmptyState';
import type { DragToQueue } from '../shared/queue/dragToQueue';
import type { ContextMenuState } from '../shared/queue/ItemContextMenu';
import { useDiskUsage } from '../main/useDiskUsage';
import type { DiskUsage } from '../main/diskUsage';
import { breadcrumbs, upTarget } from './breadcrumb';
import { TREE_VIEW, type DiskMapController } from './diskMapController';
import { isMapTarget } from './mapTargets';
import { hasChildren, nodeWeight, type ScanNode } from './scanNode';
import { Sunburst } from './Sunburst';
import { Treemap } from './Treemap';
import { TreeView } from './TreeView';
import './diskmap.css';

export interface DiskMapWorkspaceProps {
  map: DiskMapController;
  view: string;
  fullDiskAccess: boolean | null;
  lightAppearance: boolean;
  basket: DragToQueue;
  onItemMenu: (menu: ContextMenuState) => void;
  onQuickLook: (node: ScanNode) => void;
}

// The item menu, whose actions move the item, opens only on what the map may move.
function menuOpener(open: (menu: ContextMenuState) => void, scannedPath: string | null) {
  return (node: ScanNode, x: number, y: number) => {
    if (isMapTarget(node, scannedPath)) open({ node: { path: node.path, name: node.name || node.path, size: nodeWeight(node), is_dir: node.is_dir }, x, y });
  };
}

function FdaBanner({ map, fullDiskAccess }: { map: DiskMapController; fullDiskAccess: boolean | null }) {
  if (!map.fdaSkipped.value) return null;
  const granted = fullDiskAccess === true;
  return (
    <div class="banner banner-info map-fda-banner" role="status">
      <span>
        {granted
          ? t('shell.fdaGrantedBanner', 'Full Disk Access is now on. Rescan to include the protected folders that were skipped.')
          : t('shell.fdaBanner', 'Some protected folders (Mail, Safari, Messages, and other app data) were skipped because Full Disk Access isn’t granted — results may be incomplete.')}
      </span>
      {granted ? (
        <button type="button" class="btn" disabled={map.scanPath.value === null || map.loading.value} onClick={() => map.rescan()}>
          {t('shell.rescan', 'Rescan')}
        </button>
      ) : (
        <button type="button" class="btn" onClick={() => void openFullDiskAccessSettings().catch(() => {})}>
          {t('shell.openSettings', 'Open Settings')}
        </button>
      )}
      <button type="button" class="icon-button" aria-label={t('shell.dismiss', 'Dismiss')} onClick={() => map.dismissFdaBanner()}>
        ✕
      </button>
    </div>
  );
}

function Breadcrumb({ map }: { map: DiskMapController }) {
  const crumbs = breadcrumbs(map.stack.value, map.tree.value);
  if (crumbs.length === 0) return null;
  const up = upTarget(crumbs);
  const last = crumbs[crumbs.length - 1];
  return (
    <nav class="map-breadcrumb" aria-label={t('shell.folderPath', 'Folder path')} data-testid="breadcrumb">
      <button type="button" class="icon-button crumb-back" title={t('shell.backUpOneLevel', 'Back (up one level)')} aria-label={t('shell.backOneLevel', 'Back one level')} disabled={!up} onClick={() => up && map.truncate(up.index)}>
        ‹
      </button>
      {crumbs.map((crumb, i) => (
        <>
          {i > 0 && <span class="crumb-separator" aria-hidden="true">›</span>}
          {i < crumbs.length - 1 ? (
            <button type="button" class="crumb" title={nameTip(crumb.path)} onClick={() => map.truncate(crumb.index)}>
              <DiskName text={crumb.label} />
            </button>
          ) : (
            <span class="crumb current" aria-current="location" title={nameTip(crumb.path)}>
              <DiskName text={crumb.label} />
            </span>
          )}
        </>
      ))}
      <span class="pill crumb-size">{formatBytes(last.size)}</span>
    </nav>
  );
}

function FullMacNote({ tree, usage }: { tree: ScanNode; usage: DiskUsage }) {
  return (
    <div class="map-note muted">
      <p>
        {t('shell.fullMacStorageSummary', 'Disk: {{used}} used of {{total}} · {{free}} free. Scanned files: {{scanned}}.', {
          used: formatBytes(usage.used),
          total: formatBytes(usage.total),
          free: formatBytes(usage.available),
          scanned: formatBytes(tree.allocation_size ?? tree.size),
        })}
      </p>
      <p>
        {t(
          'shell.fullMacStorageExplanation',
          'The map shows accessible local files, not total disk usage. System storage, snapshots and inaccessible files may be excluded; shared storage can also affect file totals.',
        )}
      </p>
    </div>
  );
}

function StatusBar({ map }: { map: DiskMapController }) {
  const node = map.current();
  const atTop = map.stack.value.length <= 1;
  const count = node?.children?.length ?? 0;
  return (
    <footer class="map-status" data-testid="map-status">
      <span data-testid="map-status-text">{node ? t('shell.statusItems', count === 1 ? '{{size}} • {{count}} item' : '{{size}} • {{count}} items', { size: formatBytes(nodeWeight(node)), count }) : ''}</span>
      <button
        type="button"
        class="btn small danger"
        disabled={!node || !map.canTrashCurrent()}
        title={atTop ? t('toolbar.drillBeforeTrash', 'Drill into an item before moving it to Trash') : t('toolbar.moveCurrentToTrash', 'Move the current item to Trash')}
        onClick={() => void map.trashCurrent()}
        data-testid="map-trash"
      >
        {t('toolbar.moveToTrash', 'Move to Trash')}
      </button>
    </footer>
  );
}

function ChooseFolderButton({ map }: { map: DiskMapController }) {
  return (
    <button type="button" class="btn primary" onClick={() => void map.chooseFolder()}>
      {t('shell.chooseFolder', 'Choose Folder…')}
    </button>
  );
}

function MapBody(props: DiskMapWorkspaceProps) {
  const { map } = props;
  const node = map.current();
  const tree = map.tree.value;
  if (map.loading.value) return <DiskScanProgress scanPath={map.scanPath.value} onCancel={() => map.cancel()} />;
  if (!tree || !node)
    return (
      <EmptyState
        variant="pick-target"
        title="Brisklane"
        body={t('shell.pickCategory', 'Pick a category on the left or choose a folder to visualize disk usage.')}
        action={<ChooseFolderButton map={map} />}
      />
    );
  if (!hasChildren(node))
    return (
      <EmptyState
        variant="no-results"
        title={t('shell.nothingToShow', 'Nothing to show')}
        body={node.inaccessible ? t('shell.unreadable', 'This folder could not be read (permission denied).') : t('shell.emptyFolder', 'This folder is empty or contains no sized files.')}
      />
    );
  const crumbs = breadcrumbs(map.stack.value, tree);
  const up = upTarget(crumbs);
  const onNavigateUp = up ? () => map.truncate(up.index) : undefined;
  // Both maps open folders the same way: an item further out goes through the folders on the
  // way, so the breadcrumb and "Back" walk the whole path.
  const shared = {
    node,
    selectedPath: map.selectedPath.value,
    onSelect: (item: ScanNode) => (map.selectedPath.value = item.path),
    onDrillDown: (item: ScanNode) => void map.drillDown(item, true),
    onContextMenu: menuOpener(props.onItemMenu, tree.path),
    onQuickLook: props.onQuickLook,
    onNavigateUp,
  };
  if (map.mapStyle.value === 'sunburst') return <Sunburst {...shared} lightAppearance={props.lightAppearance} />;
  return <Treemap {...shared} minTileBytes={map.minTileBytes()} basket={props.basket} />;
}

function TreeBody(props: DiskMapWorkspaceProps) {
  const { map } = props;
  const tree = map.tree.value;
  if (map.loading.value) return <DiskScanProgress scanPath={map.scanPath.value} onCancel={() => map.cancel()} />;
  if (!tree)
    return (
      <EmptyState
        variant="pick-target"
        title={t('shell.treeViewTitle', 'Tree View')}
        body={t('shell.treeViewBody', 'Scan a folder, or the whole Mac from the sidebar, to see an expandable breakdown by folder and file type.')}
        action={<ChooseFolderButton map={map} />}
      />
    );
  return (
    <TreeView
      root={map.current() ?? tree}
      scannedPath={tree.path}
      selectedPath={map.selectedPath.value}
      onSelect={(item) => (map.selectedPath.value = item.path)}
      onContextMenu={menuOpener(props.onItemMenu, tree.path)}
      onDeleted={() => map.rescan()}
    />
  );
}

export function DiskMapWorkspace(props: DiskMapWorkspaceProps) {
  const { map, view } = props;
  const [usage, setUsage] = useState<DiskUsage | null>(null);
  useDiskUsage((reading) => reading && reading.total > 0 && setUsage(reading), 0);
  const tree = map.tree.value;
  const treeView = view === TREE_VIEW;
  return (
    <div class={`view disk-map${treeView ? ' disk-map-tree' : ''}`} data-testid="disk-map">
      <FdaBanner map={map} fullDiskAccess={props.fullDiskAccess} />
      <Breadcrumb map={map} />
      {!treeView && tree?.path === '/' && !map.loading.value && usage && <FullMacNote tree={tree} usage={usage} />}
      <div class="map-body">{treeView ? <TreeBody {...props} /> : <MapBody {...props} />}</div>
      {!treeView && <StatusBar map={map} />}
    </div>
  );
}
