// The left column: brand, the disk card and its trend, the scan locations, the navigation
// groups and the mounted external and network volumes.

import { useEffect, useRef, useState } from 'preact/hooks';
import { listVolumes } from '../shared/commands/wrappers';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { inDesktopShell, startDragging } from '../shared/shell/bridge';
import { Icon, type IconName } from '../shared/theme/icons';
import { DiskCard } from './DiskCard';
import { folderPresets, highlightedScanAction, isMapView, type FolderPreset, type ScanAction } from './locations';
import { navGroups } from './navigation';
import { externalVolumes, networkVolumes, readVolumes, type VolumeInfo } from './volumes';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

export interface SidebarProps {
  view: string;
  onSelectView: (id: string) => void;
  activePath?: string;
  onSelect: (preset: FolderPreset) => void;
  onScanFullMac: () => void;
  onScanHome: () => void;
  onChooseFolder: () => void;
  onScanPath: (path: string) => void;
  refreshKey?: number;
  insightsLoading?: boolean;
}

// The volume list, asked for at mount and whenever the refresh key changes; a failed call keeps
// what was listed before, and only the newest call's answer counts. Null until the first answer.
function useVolumes(refreshKey: number): VolumeInfo[] | null {
  const [volumes, setVolumes] = useState<VolumeInfo[] | null>(null);
  const latestCall = useRef(0);
  useEffect(() => {
    const call = ++latestCall.current;
    listVolumes().then(
      (reply) => call === latestCall.current && setVolumes(readVolumes(reply)),
      () => call === latestCall.current && setVolumes((previous) => previous ?? []),
    );
  }, [refreshKey]);
  return volumes;
}

function LocationButton(props: { icon: IconName; label: string; tip: string; active: boolean; onClick: () => void }) {
  return (
    <button type="button" class={`nav-item${props.active ? ' active' : ''}`} aria-pressed={props.active} title={props.tip} onClick={props.onClick}>
      <Icon name={props.icon} />
      <span>{props.label}</span>
    </button>
  );
}

function LocationSection(props: SidebarProps & { volumePaths: string[] }) {
  const { view, activePath } = props;
  const [open, setOpen] = useState(isMapView(view));
  useEffect(() => {
    if (isMapView(view)) setOpen(true);
  }, [view]);
  const lit = highlightedScanAction(view, activePath, props.volumePaths);
  const action = (id: ScanAction, icon: IconName, label: string, tip: string, run: () => void) => (
    <LocationButton icon={icon} label={label} tip={tip} active={lit === id} onClick={run} />
  );
  return (
    <section class="sidebar-locations">
      <button type="button" class="sidebar-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span>{t('firstCleanup.browse', 'Browse Files by Location')}</span>
        <Icon name={open ? 'chevron-down' : 'chevron'} />
      </button>
      {open && (
        <div class="sidebar-location-body">
          <h3 class="nav-heading">{t('sidebar.scan', 'Scan')}</h3>
          {action('fullMac', 'drive', t('sidebar.scanFullMac', 'Scan Full Mac'), t('sidebar.scanFullMacTip', 'Scan the entire disk'), props.onScanFullMac)}
          {action('home', 'home', t('sidebar.scanHome', 'Scan Home'), t('sidebar.scanHomeTip', 'Scan your home folder'), props.onScanHome)}
          {action('chooseFolder', 'folder', t('sidebar.chooseFolder', 'Choose Folder'), t('sidebar.chooseFolderTip', 'Pick any folder to scan'), props.onChooseFolder)}
          <h3 class="nav-heading">{t('sidebar.categories', 'Categories')}</h3>
          {folderPresets.map((preset) => (
            <LocationButton
              icon="folder"
              label={t(`sidebar.preset.${preset.key}`, preset.label)}
              tip={t(`sidebar.preset.${preset.key}Desc`, preset.description)}
              active={isMapView(view) && activePath === preset.path}
              onClick={() => props.onSelect(preset)}
            />
          ))}
        </div>
      )}
    </section>
  );
}

function VolumeButton({ volume, active, onScanPath }: { volume: VolumeInfo; active: boolean; onScanPath: (path: string) => void }) {
  const usage = volume.usage;
  const title = volume.is_network
    ? t('sidebar.networkTip', '{{path}} · Network share, scanned only when you click it', { path: wireDisplayText(volume.path) })
    : usage
      ? t('sidebar.volumeUsedOf', '{{path}} · {{used}} of {{total}} used', { path: wireDisplayText(volume.path), used: formatBytes(usage.used), total: formatBytes(usage.total) })
      : nameTip(volume.path);
  return (
    <button type="button" class={`nav-item volume-item${active ? ' active' : ''}`} aria-pressed={active} title={title} data-volume={volume.path} onClick={() => onScanPath(volume.path)}>
      <Icon name={volume.is_network ? 'globe' : 'drive'} />
      <span class="volume-name"><DiskName text={volume.name} /></span>
      {!volume.is_network && usage && <span class="volume-usage muted">{`${formatBytes(usage.used)} / ${formatBytes(usage.total)}`}</span>}
    </button>
  );
}

function VolumesSection({ volumes, view, activePath, onScanPath }: { volumes: VolumeInfo[] | null; view: string; activePath?: string; onScanPath: (path: string) => void }) {
  if (volumes === null)
    return (
      <section class="sidebar-volumes" aria-busy="true" aria-label={t('sidebar.loadingVolumes', 'Loading volumes')}>
        <h3 class="nav-heading">{t('sidebar.externalVolumes', 'External Volumes')}</h3>
        <div class="skeleton-line" />
        <div class="skeleton-line" />
      </section>
    );
  const external = externalVolumes(volumes);
  const network = networkVolumes(volumes);
  return (
    <>
      {external.length > 0 && (
        <section class="sidebar-volumes">
          <h3 class="nav-heading">{t('sidebar.externalVolumes', 'External Volumes')}</h3>
          {external.map((v) => (
            <VolumeButton volume={v} active={isMapView(view) && activePath === v.path} onScanPath={onScanPath} />
          ))}
        </section>
      )}
      {network.length > 0 && (
        <section class="sidebar-volumes">
          <h3 class="nav-heading">{t('sidebar.network', 'Network')}</h3>
          {network.map((v) => (
            <VolumeButton volume={v} active={activePath === v.path} onScanPath={onScanPath} />
          ))}
        </section>
      )}
    </>
  );
}

export function Sidebar(props: SidebarProps) {
  const { view, onSelectView, refreshKey = 0, insightsLoading = false } = props;
  const volumes = useVolumes(refreshKey);
  return (
    <aside class="sidebar">
      <div
        class="brand"
        onMouseDown={(event) => {
          if (event.button === 0 && inDesktopShell()) startDragging().catch(() => {});
        }}
      >
        <Icon name="broom" size={28} class="brand-logo" />
        <span class="brand-name">Brisklane</span>
      </div>
      <DiskCard refreshKey={refreshKey} />
      <LocationSection {...props} volumePaths={(volumes ?? []).map((v) => v.path)} />
      <nav class="nav-groups" aria-label="Views">
        {navGroups.map((group) => (
          <div class="nav-group">
            <h3 class="nav-heading">{t(`group.${group.key}`, group.heading)}</h3>
            {group.entries.map((entry) => (
              <button
                type="button"
                class={`nav-item${entry.id === view ? ' active' : ''}`}
                aria-current={entry.id === view ? 'page' : undefined}
                title={t(`nav.${entry.id}.desc`, entry.description)}
                data-view={entry.id}
                onClick={() => onSelectView(entry.id)}
              >
                <Icon name={entry.icon} />
                <span>{t(`nav.${entry.id}.label`, entry.label)}</span>
                {entry.id === 'insights' && insightsLoading && <span class="spinner" aria-hidden="true" />}
              </button>
            ))}
          </div>
        ))}
      </nav>
      <VolumesSection volumes={volumes} view={view} activePath={props.activePath} onScanPath={props.onScanPath} />
    </aside>
  );
}
