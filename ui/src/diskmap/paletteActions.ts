// The disk map's scan actions as the command palette offers them. Labels and keywords are fixed
// English: the palette matches what a person types against both.

import type { PaletteAction } from '../palette/paletteModel';
import type { DiskMapController } from './diskMapController';

export function diskMapActions(map: DiskMapController, navigate: (view: string) => void): PaletteAction[] {
  return [
    { id: 'scan-full-mac', label: 'Scan Full Mac', keywords: 'scan disk whole drive volume', icon: 'drive', run: () => map.openPath('/') },
    { id: 'scan-home', label: 'Scan Home Folder', keywords: 'scan home user', icon: 'home', run: () => map.openPath('~') },
    { id: 'choose-folder', label: 'Choose Folder to Scan…', keywords: 'scan pick open folder directory', icon: 'folder', run: () => void map.chooseFolder() },
    { id: 'run-smart-care', label: 'Run Smart Care', keywords: 'clean maintenance caches trash dns memory', icon: 'leaf', run: () => navigate('smartcare') },
  ];
}
