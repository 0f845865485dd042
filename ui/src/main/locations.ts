// The sidebar's scan locations: the folder presets and which location button shows as the one
// the disk map is on.

export interface FolderPreset {
  id: string;
  key: string; // text key under sidebar.preset; the description is under key + "Desc"
  label: string;
  path: string;
  description: string;
}

export const folderPresets: readonly FolderPreset[] = [
  { id: 'caches', key: 'caches', label: 'System Caches', path: '~/Library/Caches', description: 'Application caches and temp data' },
  { id: 'logs', key: 'logs', label: 'Logs', path: '~/Library/Logs', description: 'Application and system logs' },
  { id: 'app-support', key: 'appSupport', label: 'User Data', path: '~/Library/Application Support', description: 'App support files and leftovers' },
  { id: 'downloads', key: 'downloads', label: 'Downloads', path: '~/Downloads', description: 'Large & old downloaded files' },
  { id: 'applications', key: 'applications', label: 'Applications', path: '/Applications', description: 'Installed applications' },
];

const MAP_VIEWS: ReadonlySet<string> = new Set(['treemap', 'treeview', 'largest']);

export const isMapView = (view: string): boolean => MAP_VIEWS.has(view);

export type ScanAction = 'fullMac' | 'home' | 'chooseFolder';

// The scan action that matches the disk map's path, only while a map view is current.
// "Choose Folder" stands for any path that no other button of the sidebar names.
export function highlightedScanAction(view: string, activePath: string | undefined, volumePaths: readonly string[]): ScanAction | null {
  if (!isMapView(view)) return null;
  if (!activePath || activePath === '/') return 'fullMac';
  if (activePath === '~') return 'home';
  const named = folderPresets.some((p) => p.path === activePath) || volumePaths.includes(activePath);
  return named ? null : 'chooseFolder';
}
