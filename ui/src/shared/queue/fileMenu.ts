// The small native menu of the media lists: "Reveal in Finder" and "Quick Look" for one file.
// A failure to show the menu or of the chosen action is the caller's to show.

import { quicklookPreview, revealInFinder } from '../commands/wrappers';
import { popupMenu } from '../shell/bridge';

export async function openFileMenu(path: string, x: number, y: number, labels: { reveal: string; quickLook: string }): Promise<void> {
  const chosen = await popupMenu(
    [
      { id: 'reveal', label: labels.reveal },
      { id: 'quicklook', label: labels.quickLook },
    ],
    x,
    y,
  );
  if (chosen === 'reveal') await revealInFinder(path);
  else if (chosen === 'quicklook') await quicklookPreview(path);
}
