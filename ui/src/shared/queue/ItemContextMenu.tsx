// The one right-click menu for files and folders wherever the UI lists them. It draws nothing in
// the page: each time its state names an item it pops the shell's native menu up at the pointer,
// runs the chosen entry and then tells its owner the menu is gone.

import { useEffect, useRef } from 'preact/hooks';
import { copyText } from '../commands/invoke';
import { failureText } from '../commands/failureText';
import { getInfo, openPath, quicklookPreview } from '../commands/wrappers';
import { t } from '../i18n/i18n';
import { popupMenu, type MenuEntry } from '../shell/bridge';
import { wireSpelling } from '../names/wireNames';
import type { QueueItem } from './cleanupQueue';

export interface ContextMenuNode {
  path: string;
  name: string;
  size: number;
  is_dir: boolean;
}

export interface ContextMenuState {
  node: ContextMenuNode;
  x: number;
  y: number;
}

export interface ItemContextMenuProps {
  state: ContextMenuState | null;
  queued: boolean;
  onClose: () => void;
  onReveal: (path: string) => void;
  onTrash: (path: string) => void;
  onAddToQueue: (item: QueueItem) => void;
  onError: (text: string) => void;
}

type Actions = Omit<ItemContextMenuProps, 'state' | 'queued' | 'onClose'>;

interface ItemMenu {
  entries: MenuEntry[];
  run: Partial<Record<string, () => unknown>>;
}

// `actions` is read when an entry runs, so the owner's latest callbacks answer.
function buildItemMenu(node: ContextMenuNode, queued: boolean, actions: () => Actions): ItemMenu {
  const { path, name, size } = node;
  const entries: MenuEntry[] = [
    { id: 'open', label: t('queue.menuOpen', 'Open') },
    { id: 'reveal', label: t('queue.menuReveal', 'Reveal in Finder') },
    { id: 'quicklook', label: t('queue.menuQuickLook', 'Quick Look') },
    { separator: true },
    { id: 'copy-path', label: t('queue.menuCopyPath', 'Copy Path') },
    { id: 'get-info', label: t('queue.menuGetInfo', 'Get Info') },
    queued
      ? { id: 'already-queued', label: t('queue.menuAlreadyInList', 'Already in Cleanup List'), enabled: false }
      : { id: 'add-to-queue', label: t('queue.menuAddToList', 'Add to Cleanup List') },
    { separator: true },
    { id: 'trash', label: t('queue.menuMoveToTrash', 'Move to Trash') },
  ];
  const run: ItemMenu['run'] = {
    open: () => openPath(path),
    reveal: () => actions().onReveal(path),
    quicklook: () => quicklookPreview(path),
    // Text pasted elsewhere cannot carry bytes that are not text: they go as `\xE9`.
    'copy-path': () => copyText(wireSpelling(path)),
    'get-info': () => getInfo(path),
    trash: () => actions().onTrash(path),
  };
  if (!queued) run['add-to-queue'] = () => actions().onAddToQueue({ path, name, size });
  return { entries, run };
}

async function runAction(action: () => unknown, onError: (text: string) => void): Promise<void> {
  try {
    await action();
  } catch (failure) {
    onError(failureText(failure));
  }
}

export function ItemContextMenu(props: ItemContextMenuProps) {
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    const { state, queued } = props;
    if (!state) return;
    let current = true;
    const close = () => {
      if (current) latest.current.onClose();
    };
    void (async () => {
      let chosen: string | null;
      let menu: ItemMenu;
      try {
        menu = buildItemMenu(state.node, queued, () => latest.current);
        chosen = await popupMenu(menu.entries, state.x, state.y);
      } catch (failure) {
        latest.current.onError(failureText(failure));
        close();
        return;
      }
      const action = chosen === null ? undefined : menu.run[chosen];
      if (action) void runAction(action, (text) => latest.current.onError(text));
      close();
    })();
    return () => {
      current = false;
    };
  }, [props.state]);

  return null;
}
