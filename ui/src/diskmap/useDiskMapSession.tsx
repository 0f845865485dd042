// The disk-map session as the main window holds it: one controller for the page's life, wired to
// the back end and to the window's navigation, banner and Full Disk Access step.

import { useEffect, useMemo, useRef } from 'preact/hooks';
import { newScanId, pickFolder, PROTECTED_PATHS_CHANGED_EVENT } from '../shared/commands/invoke';
import { cancelScan, moveToTrash, quicklookPreview } from '../shared/commands/wrappers';
import { askConfirm, TrashPathMessage } from '../shared/dialogs/ConfirmDialog';
import { t } from '../shared/i18n/i18n';
import { reportUsage } from '../shared/scan/usageReport';
import { badgeTracker } from '../badges/badgeTracker';
import { DiskMapController, type DiskMapDeps } from './diskMapController';
import { startScanTree, wholeTreeView } from './scanBinary';

export interface DiskMapShell {
  navigate: (view: string) => void;
  currentView: string;
  fullDiskAccess: boolean | null;
  requestAccess: (then: () => void) => void;
  setError: (text: string | null) => void;
  refreshSidebar: () => void;
  unqueue: (path: string) => void;
}

export const confirmMoveToTrash = (path: string): Promise<boolean> =>
  askConfirm({
    title: t('shell.trashTitle', 'Move to Trash?'),
    message: <TrashPathMessage path={path} />,
    confirmLabel: t('shell.trashConfirm', 'Move to Trash'),
    tone: 'danger',
    trashAction: true,
  });

const pageDeps: DiskMapDeps = {
  startScan: startScanTree,
  cancelScan,
  moveToTrash,
  quickLook: quicklookPreview,
  pickFolder,
  confirmTrash: confirmMoveToTrash,
  newScanId,
  now: () => performance.now(),
  scanCompleted: (tree, path, secs) => {
    performance.mark?.('diskmap:scan-answered');
    // The badge rules walk every node: after the map's first frame, not before it.
    requestAnimationFrame(() =>
      setTimeout(() => {
        void badgeTracker.onDiskScan(wholeTreeView(tree), path, secs);
        void reportUsage('scan_completed', { scan: 'disk' }, { result: tree, secs });
      }, 0),
    );
  },
};

export function useDiskMapSession(shell: DiskMapShell): DiskMapController {
  const latest = useRef(shell);
  latest.current = shell;
  const map = useMemo(
    () =>
      new DiskMapController(pageDeps, {
        navigate: (view) => latest.current.navigate(view),
        currentView: () => latest.current.currentView,
        fullDiskAccess: () => latest.current.fullDiskAccess,
        requestAccess: (then) => latest.current.requestAccess(then),
        setError: (text) => latest.current.setError(text),
        refreshSidebar: () => latest.current.refreshSidebar(),
        unqueue: (path) => latest.current.unqueue(path),
      }),
    [],
  );
  useEffect(() => {
    map.view.value = shell.currentView;
  }, [shell.currentView]);
  useEffect(() => map.start(window, PROTECTED_PATHS_CHANGED_EVENT), []);
  return map;
}
