// The toolbar's disk-map controls, shown while a map view is current: the three ways to see the
// folder, "Choose Folder…" and "Rescan".

import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { t } from '../shared/i18n/i18n';
import { Icon, type IconName } from '../shared/theme/icons';
import { MAP_VIEW, TREE_VIEW, type DiskMapController, type MapStyle } from './diskMapController';

export const isDiskMapView = (view: string): boolean => view === MAP_VIEW || view === TREE_VIEW;

export function MapToolbar({ map, view, navigate }: { map: DiskMapController; view: string; navigate: (view: string) => void }) {
  const style = map.mapStyle.value;
  const showStyle = (next: MapStyle) => {
    map.mapStyle.value = next;
    navigate(MAP_VIEW);
  };
  const choice = (id: string, icon: IconName, label: string, tip: string, pressed: boolean, run: () => void) => (
    <button type="button" class="toolbar-button" aria-pressed={pressed} title={tip} data-map-style={id} onClick={run}>
      <Icon name={icon} />
      <span>{label}</span>
    </button>
  );
  return (
    <>
      <SegmentedControl class="map-style-group" role="group" aria-label={t('toolbar.mapStyle', 'Map style')}>
        {choice('treemap', 'treemap', t('toolbar.treemap', 'Treemap'), t('toolbar.treemapTip', 'Rectangular treemap'), view === MAP_VIEW && style === 'treemap', () => showStyle('treemap'))}
        {choice('sunburst', 'sunburst', t('toolbar.sunburst', 'Sunburst'), t('toolbar.sunburstTip', 'Radial sunburst'), view === MAP_VIEW && style === 'sunburst', () => showStyle('sunburst'))}
        {choice('treeview', 'tree-view', t('toolbar.treeView', 'Tree View'), t('toolbar.treeViewTip', 'Accessible table of the same folder'), view === TREE_VIEW, () => navigate(TREE_VIEW))}
      </SegmentedControl>
      <button type="button" class="toolbar-button" onClick={() => void map.chooseFolder()}>
        <Icon name="folder" />
        <span>{t('toolbar.chooseFolder', 'Choose Folder…')}</span>
      </button>
      <button type="button" class="toolbar-button" disabled={map.scanPath.value === null || map.loading.value} onClick={() => map.rescan()}>
        <Icon name="refresh" />
        <span>{t('toolbar.rescan', 'Rescan')}</span>
      </button>
    </>
  );
}
