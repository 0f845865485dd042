import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { DiskMapController, type DiskMapDeps, type DiskMapHost } from './diskMapController';
import { DEEPER_SCAN_DELAY_MS } from './deeperScan';
import { dir, file, nodeAt } from './testTrees';
import type { ScanNode } from './scanNode';

const PROTECTED_EVENT = 'jvq:protected-paths-changed';
const MB = 1_000_000;

interface PendingScan {
  path: string;
  detailed: boolean;
  scanId: string | null;
  resolve: (tree: ScanNode) => void;
  reject: (message: string) => void;
}

// A session over a back end whose scans answer only when the test says so.
function session(options: { fullDiskAccess?: boolean | null; view?: string } = {}) {
  const scans: PendingScan[] = [];
  const cancelled: string[] = [];
  const trashed: string[] = [];
  const quickLooked: string[] = [];
  let ids = 0;
  const host = {
    view: options.view ?? 'treemap',
    error: null as string | null,
    accessFollowUp: null as (() => void) | null,
    unqueued: [] as string[],
    sidebarRefreshes: 0,
  };
  const deps: DiskMapDeps = {
    startScan: (path, detailed, scanId) =>
      new Promise((resolve, reject) => scans.push({ path, detailed, scanId, resolve: resolve as (t: ScanNode) => void, reject })),
    cancelScan: async (id) => void cancelled.push(id),
    moveToTrash: async (path) => void trashed.push(path),
    quickLook: async (path) => void quickLooked.push(path),
    pickFolder: async () => '/picked',
    confirmTrash: async () => true,
    newScanId: () => `scan-${++ids}`,
    now: () => 0,
    scanCompleted: () => {},
  };
  const shell: DiskMapHost = {
    navigate: (view) => {
      host.view = view;
      map.view.value = view;
    },
    currentView: () => host.view,
    fullDiskAccess: () => options.fullDiskAccess ?? true,
    requestAccess: (then) => void (host.accessFollowUp = then),
    setError: (text) => void (host.error = text),
    refreshSidebar: () => void (host.sidebarRefreshes += 1),
    unqueue: (path) => void host.unqueued.push(path),
  };
  const map = new DiskMapController(deps, shell);
  map.view.value = host.view;
  const stop = map.start(window, PROTECTED_EVENT);
  onTestFinished(stop);
  const answer = async (index: number, tree: ScanNode) => {
    scans[index].resolve(tree);
    await flush();
  };
  return { map, deps, host, scans, cancelled, trashed, quickLooked, answer };
}

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

// home (~) → Projects → app → build (two levels down) and a cache folder beside it.
const homeTree = () =>
  dir('/home/u', [
    dir('/home/u/Projects', [dir('/home/u/Projects/app', [dir('/home/u/Projects/app/build', [file('/home/u/Projects/app/build/out.bin', 40 * MB)]), file('/home/u/Projects/app/main.c', 2 * MB)])]),
    dir('/home/u/Cache', [file('/home/u/Cache/blob', 10 * MB)]),
  ]);

describe('scans and the generation guard', () => {
  it('scans "/" and "~" without detail and any other folder with it, each cancellable by its id', async () => {
    const { map, scans } = session();
    map.openPath('~');
    map.openLocation('/home/u/Downloads');
    expect(scans.map(({ path, detailed, scanId }) => [path, detailed, scanId])).toEqual([
      ['~', false, 'scan-1'],
      ['/home/u/Downloads', true, 'scan-2'],
    ]);
  });

  it('a second "Scan Home" while the first runs starts nothing', () => {
    const { map, scans } = session();
    map.openPath('~');
    map.openPath('~');
    expect(scans).toHaveLength(1);
  });

  it('keeps a superseded answer out of sight but cached, so opening its path later shows it at once', async () => {
    const { map, scans, cancelled, answer } = session();
    map.openPath('/a');
    map.openPath('/b');
    expect(cancelled).toEqual(['scan-1']);
    const treeA = dir('/a', [file('/a/x', 5)]);
    await answer(0, treeA);
    expect(map.tree.value).toBeNull();
    expect(map.loading.value).toBe(true);
    await answer(1, dir('/b', [file('/b/y', 7)]));
    expect(map.tree.value?.path).toBe('/b');
    map.openPath('/a');
    expect(map.tree.value).toBe(treeA);
    expect(map.scanPath.value).toBe('/a');
    expect(scans).toHaveLength(2);
  });

  it('cancelling shows no error and leaves no scan path; a failure of the current scan is the banner', async () => {
    const { map, scans, cancelled, host } = session();
    map.openPath('~');
    map.cancel();
    expect(cancelled).toEqual(['scan-1']);
    scans[0].reject('SCAN_CANCELLED');
    await flush();
    expect(host.error).toBeNull();
    expect(map.scanPath.value).toBeNull();
    expect(map.loading.value).toBe(false);
    map.openLocation('/locked');
    scans[1].reject("Cannot access '/locked': Permission denied");
    await flush();
    expect(host.error).toBe("Cannot access '/locked': Permission denied");
    expect(host.sidebarRefreshes).toBe(2);
  });

  it('without Full Disk Access "Scan Full Mac" waits for the access step, while a folder preset scans at once', () => {
    const { map, scans, host } = session({ fullDiskAccess: false });
    map.openPath('/');
    expect(scans).toHaveLength(0);
    host.accessFollowUp?.();
    expect(scans.map((s) => s.path)).toEqual(['/']);
    map.openLocation('~/Library/Caches');
    expect(scans.map((s) => s.path)).toEqual(['/', '~/Library/Caches']);
  });

  it('a chosen folder is scanned anew from the tree view and stays there; a picker failure is the banner', async () => {
    const { map, scans, answer, host, deps } = session({ view: 'treeview' });
    map.openLocation('/picked');
    await answer(0, dir('/picked', [file('/picked/f', 1)]));
    host.view = 'treeview';
    await map.chooseFolder();
    expect(host.view).toBe('treeview');
    expect(scans.map((s) => s.path)).toEqual(['/picked', '/picked']);
    deps.pickFolder = async () => Promise.reject('The dialog could not open');
    await map.chooseFolder();
    expect(host.error).toBe('The dialog could not open');
  });

  it('a change of the protected folders drops the cache and scans the shown path again', async () => {
    const { map, scans, answer } = session();
    map.openLocation('/a');
    await answer(0, dir('/a', [file('/a/x', 5)]));
    window.dispatchEvent(new Event(PROTECTED_EVENT));
    expect(scans.map((s) => s.path)).toEqual(['/a', '/a']);
  });
});

describe('drilling down', () => {
  async function shown(tree: ScanNode) {
    const s = session();
    s.map.openLocation(tree.path);
    await s.answer(0, tree);
    return s;
  }

  it('ignores protected folders and the shown folder itself, so the top level never offers itself for the Trash', async () => {
    const tree = dir('/p', [dir('/p/secret', [file('/p/secret/a', 3)], { protected: true })]);
    const { map } = await shown(tree);
    await map.drillDown(nodeAt(tree, '/p/secret')!);
    await map.drillDown(tree);
    expect(map.stack.value).toEqual([tree]);
    expect(map.canTrashCurrent()).toBe(false);
  });

  it('scans a folder whose children were not listed, and on failure shows the message and opens it as it is', async () => {
    const tree = dir('/p', [dir('/p/a', []), dir('/p/b', [])]);
    const { map, scans, host } = await shown(tree);
    const opening = map.drillDown(nodeAt(tree, '/p/a')!);
    expect(scans[1]).toMatchObject({ path: '/p/a', detailed: true, scanId: null });
    const full = dir('/p/a', [file('/p/a/big', 9)]);
    scans[1].resolve(full);
    await opening;
    expect(map.current()).toBe(full);
    expect(map.isShallow(full)).toBe(false);
    map.truncate(0);
    const failing = map.drillDown(nodeAt(tree, '/p/b')!);
    scans[2].reject('Scan task failed: gone');
    await failing;
    expect(host.error).toBe('Scan task failed: gone');
    expect(map.current()?.path).toBe('/p/b');
  });

  it('from the sunburst puts the folders between the shown folder and the target on the stack', async () => {
    const tree = homeTree();
    const { map } = await shown(tree);
    await map.drillDown(nodeAt(tree, '/home/u/Projects/app/build')!, true);
    expect(map.stack.value.map((n) => n.path)).toEqual(['/home/u', '/home/u/Projects', '/home/u/Projects/app', '/home/u/Projects/app/build']);
  });
});

describe('moving the current item to the Trash', () => {
  it('leaves the stack at the parent and lowers every ancestor without a rescan', async () => {
    const tree = homeTree();
    const s = session();
    s.map.openLocation('/home/u');
    await s.answer(0, tree);
    for (const path of ['/home/u/Projects', '/home/u/Projects/app', '/home/u/Projects/app/build']) await s.map.drillDown(nodeAt(s.map.current()!, path)!);
    s.map.selectedPath.value = '/home/u/Projects/app/build/out.bin';
    expect(s.map.canTrashCurrent()).toBe(true);
    await s.map.trashCurrent();
    expect(s.trashed).toEqual(['/home/u/Projects/app/build']);
    expect(s.map.stack.value.map((n) => [n.path, n.size])).toEqual([
      ['/home/u', 12 * MB],
      ['/home/u/Projects', 2 * MB],
      ['/home/u/Projects/app', 2 * MB],
    ]);
    expect(s.map.tree.value).toBe(s.map.stack.value[0]);
    expect(s.map.selectedPath.value).toBeNull();
    expect(s.map.stack.value[1]).toBe(s.map.tree.value!.children![0]);
    expect(s.scans).toHaveLength(1);
    // The cache went with the removal: opening the path again scans it.
    s.map.openLocation('/elsewhere');
    s.map.openLocation('/home/u');
    expect(s.scans.map((x) => x.path)).toEqual(['/home/u', '/elsewhere', '/home/u']);
  });

  it('from the item menu also takes the item off the cleanup list; a refused move is the banner and changes nothing', async () => {
    const tree = homeTree();
    const s = session();
    s.map.openLocation('/home/u');
    await s.answer(0, tree);
    await s.map.trashPath('/home/u/Cache');
    expect(s.host.unqueued).toEqual(['/home/u/Cache']);
    expect(s.map.tree.value?.size).toBe(42 * MB);
    s.deps.moveToTrash = () => Promise.reject('Refusing to remove /home/u/Projects: protected');
    await s.map.trashPath('/home/u/Projects');
    expect(s.host.error).toBe('Refusing to remove /home/u/Projects: protected');
    expect(s.map.tree.value?.size).toBe(42 * MB);
  });
});

describe('Space opens Quick Look in the map', () => {
  const space = (target: EventTarget = document.body) => {
    const event = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
  };

  it('does nothing at the top level or in a text field, and previews the current item otherwise', async () => {
    const tree = homeTree();
    const s = session();
    s.map.openLocation('/home/u');
    await s.answer(0, tree);
    expect(space().defaultPrevented).toBe(false);
    await s.map.drillDown(nodeAt(tree, '/home/u/Cache')!);
    const field = document.body.appendChild(document.createElement('input'));
    space(field);
    field.remove();
    expect(s.quickLooked).toEqual([]);
    expect(space().defaultPrevented).toBe(true);
    expect(s.quickLooked).toEqual(['/home/u/Cache']);
    s.deps.quickLook = () => Promise.reject('Failed to launch QuickLook: missing');
    space();
    await flush();
    expect(s.host.error).toBe('Failed to launch QuickLook: missing');
  });
});

describe('deeper scans for the sunburst', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // A shallow home scan whose folders five levels down came back without their children.
  const chain = (base: string, levels: number, size: number): ScanNode =>
    levels === 0 ? dir(base, [], { size, allocation_size: size }) : dir(base, [chain(`${base}/d`, levels - 1, size)]);

  async function drilledIntoShallowHome() {
    const s = session();
    const tree = dir('/home/u', [chain('/home/u/big', 4, 50 * MB), file('/home/u/f', 5 * MB)]);
    s.map.openPath('~');
    await s.answer(0, tree);
    await s.map.drillDown(nodeAt(tree, '/home/u/big')!);
    return { ...s, tree };
  }

  it('waits 650 ms in the sunburst, then scans the shown folder in detail and shows the answer in its place', async () => {
    const s = await drilledIntoShallowHome();
    vi.advanceTimersByTime(DEEPER_SCAN_DELAY_MS);
    expect(s.scans).toHaveLength(1);
    s.map.mapStyle.value = 'sunburst';
    vi.advanceTimersByTime(DEEPER_SCAN_DELAY_MS - 1);
    expect(s.scans).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(s.scans[1]).toMatchObject({ path: '/home/u/big', detailed: true, scanId: null });
    const deeper = chain('/home/u/big', 6, 50 * MB);
    s.scans[1].resolve(deeper);
    await flush();
    expect(s.map.current()).toBe(deeper);
    vi.advanceTimersByTime(DEEPER_SCAN_DELAY_MS);
    expect(s.scans).toHaveLength(2);
    // Coming back to the folder uses the answer already fetched.
    s.map.truncate(0);
    await s.map.drillDown(nodeAt(s.tree, '/home/u/big')!);
    expect(s.map.current()).toBe(deeper);
  });

  it('starts nothing when the user moves on within the pause, or at the top of the shallow scan', async () => {
    const s = await drilledIntoShallowHome();
    s.map.mapStyle.value = 'sunburst';
    vi.advanceTimersByTime(DEEPER_SCAN_DELAY_MS - 100);
    s.map.truncate(0);
    vi.advanceTimersByTime(5 * DEEPER_SCAN_DELAY_MS);
    expect(s.scans).toHaveLength(1);
  });

  it('asks for a folder above 2 GiB without detail', async () => {
    const s = session();
    const huge = 3 * 1024 ** 3;
    const tree = dir('/home/u', [chain('/home/u/big', 4, huge)]);
    s.map.openPath('~');
    await s.answer(0, tree);
    s.map.mapStyle.value = 'sunburst';
    await s.map.drillDown(nodeAt(tree, '/home/u/big')!);
    vi.advanceTimersByTime(DEEPER_SCAN_DELAY_MS);
    expect(s.scans[1]).toMatchObject({ path: '/home/u/big', detailed: false });
  });
});
