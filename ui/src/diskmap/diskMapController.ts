// The disk map's session: which path was scanned, the tree and the drill-down stack, the scans in
// flight, a cache of finished scans, the deeper scans the sunburst asks for, and moving items to
// the Trash. The views only draw what it holds and call its actions.
//
// A generation number guards every answer: each new scan, cached tree shown or cancel raises it,
// and an answer is shown only when it did not change meanwhile. Answers are cached regardless, so
// a slow scan the user walked away from is still there when they come back to its path.

import { batch, effect, signal, type Signal } from '@preact/signals';
import { failureText } from '../shared/commands/failureText';
import { SCAN_CANCELLED } from '../shared/scan/scanRunner';
import { isEditableTarget } from './keys';
import { isMapTarget } from './mapTargets';
import { DEEPER_SCAN_DELAY_MS, DETAILED_DEEPER_SCAN_MAX_BYTES, needsDeeperScan, remainingDepth } from './deeperScan';
import { foldersBetween, hasChildren, isAtOrBelow, nodeWeight, removeFromTree, type ScanNode } from './scanNode';

export type MapStyle = 'treemap' | 'sunburst';

export const MAP_VIEW = 'treemap';
export const TREE_VIEW = 'treeview';
// Scanned without detail: a detailed answer for a whole disk or home would hold every file.
const SHALLOW_PATHS: ReadonlySet<string> = new Set(['/', '~']);
// At the top of a whole-disk or home scan only folders this big open into inner tiles.
export const TOP_LEVEL_MIN_TILE_BYTES = 20_000_000;

// What the session asks of the back end and the page.
export interface DiskMapDeps {
  startScan(path: string, detailed: boolean, scanId: string | null): Promise<unknown>;
  cancelScan(scanId: string): Promise<unknown>;
  moveToTrash(path: string): Promise<unknown>;
  quickLook(path: string): Promise<unknown>;
  pickFolder(): Promise<string | null>;
  confirmTrash(path: string): Promise<boolean>;
  newScanId(): string;
  now(): number;
  scanCompleted(tree: ScanNode, path: string, secs: number): void;
}

// What the session asks of the window around it.
export interface DiskMapHost {
  navigate(view: string): void;
  currentView(): string;
  fullDiskAccess(): boolean | null;
  // Shows the Full Disk Access step; `then` runs once it is granted or skipped.
  requestAccess(then: () => void): void;
  setError(text: string | null): void;
  refreshSidebar(): void;
  unqueue(path: string): void;
}

interface CachedScan {
  tree: ScanNode;
  fdaSkipped: boolean;
}

export class DiskMapController {
  readonly scanPath: Signal<string | null> = signal(null);
  readonly tree: Signal<ScanNode | null> = signal(null);
  readonly stack: Signal<readonly ScanNode[]> = signal([]);
  readonly loading = signal(false);
  readonly fdaSkipped = signal(false);
  readonly mapStyle: Signal<MapStyle> = signal('treemap');
  readonly selectedPath: Signal<string | null> = signal(null);
  // The window's current view, kept here so the deeper-scan rule can follow it.
  readonly view = signal('');

  private generation = 0;
  private currentScanId: string | null = null;
  private readonly scanCache = new Map<string, CachedScan>();
  // Whether a scan root came from a scan without detail; nodes not listed have no flag.
  private shallow = new WeakMap<ScanNode, boolean>();
  // Per shown tree: folder path → the deeper tree a lazy scan brought.
  private deepCache = new WeakMap<ScanNode, Map<string, ScanNode>>();
  private readonly deepScansRunning = new Set<string>();
  private deeperTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly deps: DiskMapDeps,
    private readonly host: DiskMapHost,
  ) {}

  current(): ScanNode | null {
    const stack = this.stack.value;
    return stack[stack.length - 1] ?? this.tree.value;
  }

  isShallow(node: ScanNode): boolean | undefined {
    return this.shallow.get(node);
  }

  // The minimum tile size the treemap gets for what is shown now.
  minTileBytes(): number {
    const path = this.scanPath.value;
    return path !== null && SHALLOW_PATHS.has(path) && this.stack.value.length <= 1 ? TOP_LEVEL_MIN_TILE_BYTES : 0;
  }

  // Listens to the window while the shell is mounted: the deeper-scan rule, Space for Quick Look
  // and changes of the protected folders. Answers the function that stops it all.
  start(win: Window, protectedPathsEvent: string): () => void {
    const stopEffect = effect(() => {
      this.view.value;
      this.mapStyle.value;
      this.tree.value;
      this.stack.value;
      this.evaluateDeeperScan();
    });
    const onKey = (event: KeyboardEvent) => this.onSpace(event);
    const onProtected = () => this.protectedPathsChanged();
    win.addEventListener('keydown', onKey);
    win.addEventListener(protectedPathsEvent, onProtected);
    return () => {
      stopEffect();
      this.clearDeeperTimer();
      win.removeEventListener('keydown', onKey);
      win.removeEventListener(protectedPathsEvent, onProtected);
    };
  }

  // "Scan Full Mac", "Scan Home" and "Show in Disk Map".
  openPath(path: string): void {
    this.host.navigate(MAP_VIEW);
    if (this.alreadyOpen(path)) return;
    if (this.showCached(path)) return;
    if (this.host.fullDiskAccess() === false) {
      this.host.requestAccess(() => void this.scan(path));
      return;
    }
    void this.scan(path);
  }

  // The sidebar's folder presets and volumes; they never wait for Full Disk Access.
  openLocation(path: string): void {
    this.host.navigate(MAP_VIEW);
    if (this.alreadyOpen(path)) return;
    if (!this.showCached(path)) void this.scan(path);
  }

  async chooseFolder(): Promise<void> {
    let chosen: string | null;
    try {
      chosen = await this.deps.pickFolder();
    } catch (failure) {
      this.host.setError(failureText(failure));
      return;
    }
    if (chosen === null) return;
    this.host.navigate(this.host.currentView() === TREE_VIEW ? TREE_VIEW : MAP_VIEW);
    void this.scan(chosen);
  }

  rescan(): void {
    const path = this.scanPath.value;
    if (path !== null && !this.loading.value) void this.scan(path);
  }

  cancel(): void {
    this.generation += 1;
    if (this.currentScanId !== null) this.deps.cancelScan(this.currentScanId).catch(() => {});
    this.currentScanId = null;
    batch(() => {
      this.loading.value = false;
      this.scanPath.value = null;
    });
  }

  async scan(path: string): Promise<void> {
    const generation = ++this.generation;
    this.scanCache.delete(path);
    batch(() => {
      this.loading.value = true;
      this.tree.value = null;
      this.stack.value = [];
      this.scanPath.value = path;
      this.fdaSkipped.value = false;
    });
    this.host.setError(null);
    const shallow = SHALLOW_PATHS.has(path);
    if (this.currentScanId !== null) this.deps.cancelScan(this.currentScanId).catch(() => {});
    const scanId = this.deps.newScanId();
    this.currentScanId = scanId;
    const started = this.deps.now();
    try {
      const root = (await this.deps.startScan(path, !shallow, scanId)) as ScanNode;
      this.shallow.set(root, shallow);
      const fdaSkipped = root.fda_skipped === true;
      this.scanCache.set(path, { tree: root, fdaSkipped });
      if (generation === this.generation) {
        this.show(root, fdaSkipped);
        this.deps.scanCompleted(root, path, (this.deps.now() - started) / 1000);
      }
    } catch (failure) {
      const message = failureText(failure);
      if (generation === this.generation && !message.includes(SCAN_CANCELLED)) this.host.setError(message);
    } finally {
      if (generation === this.generation) {
        this.loading.value = false;
        this.currentScanId = null;
      }
      this.host.refreshSidebar();
    }
  }

  // Opens `node` from the shown folder. The sunburst can open an item several rings out; the
  // folders on the way are put on the stack first, so "Back" walks up through them.
  async drillDown(node: ScanNode, fromSunburst = false): Promise<void> {
    if (node.protected) return;
    const stack = this.stack.value;
    const current = stack[stack.length - 1];
    // Opening the shown folder again would stack it twice, and the top level would then offer
    // the scanned folder itself for the Trash.
    if (!current || node.path === current.path) return;
    const between = fromSunburst ? foldersBetween(current, node.path) : [];
    const generation = this.generation;
    let target = this.deeperTreeOf(node.path) ?? node;
    if (target === node && node.is_dir && !hasChildren(node)) {
      try {
        const answer = (await this.deps.startScan(node.path, true, null)) as ScanNode;
        this.shallow.set(answer, false);
        target = answer;
      } catch (failure) {
        this.host.setError(failureText(failure));
      }
      if (generation !== this.generation || this.stack.value !== stack) return;
    }
    this.stack.value = [...stack, ...between, target];
  }

  truncate(index: number): void {
    this.stack.value = this.stack.value.slice(0, index + 1);
  }

  async trashPath(path: string): Promise<void> {
    if (!(await this.deps.confirmTrash(path))) return;
    try {
      await this.deps.moveToTrash(path);
      this.host.unqueue(path);
      this.removePath(path);
    } catch (failure) {
      this.host.setError(failureText(failure));
    }
  }

  canTrashCurrent(): boolean {
    const node = this.current();
    return !this.loading.value && node !== null && isMapTarget(node, this.tree.value?.path ?? null);
  }

  async trashCurrent(): Promise<void> {
    const node = this.current();
    if (!node || !this.canTrashCurrent()) return;
    if (!(await this.deps.confirmTrash(node.path))) return;
    try {
      await this.deps.moveToTrash(node.path);
      this.removePath(node.path);
    } catch (failure) {
      this.host.setError(failureText(failure));
    }
  }

  dismissFdaBanner(): void {
    this.fdaSkipped.value = false;
  }

  // Takes the removed item out of the shown tree and lowers every ancestor's size, so the map
  // is right at once without scanning again. The stack keeps the entries that still exist.
  removePath(path: string): void {
    const tree = this.tree.value;
    if (!tree) return;
    const root = removeFromTree(tree, path);
    const oldStack = this.stack.value;
    const rebuilt: ScanNode[] = [];
    for (const [i, entry] of oldStack.entries()) {
      const copy = i === 0 && entry === tree ? root : this.copyInStack(entry, oldStack[i - 1], rebuilt[i - 1], path);
      if (!copy) break;
      this.carryShallow(entry, copy);
      rebuilt.push(copy);
    }
    if (root) this.carryShallow(tree, root);
    this.scanCache.clear();
    const selected = this.selectedPath.value;
    batch(() => {
      this.tree.value = root;
      if (rebuilt.length > 0) this.stack.value = rebuilt;
      // A selection inside what went away would point the views at an item that is gone.
      if (selected !== null && isAtOrBelow(path, selected)) this.selectedPath.value = null;
    });
  }

  private copyInStack(entry: ScanNode, oldParent: ScanNode | undefined, newParent: ScanNode | undefined, path: string): ScanNode | null {
    // An entry that is a child of the entry below it is taken from that entry's new copy, so the
    // stack and the tree keep sharing their nodes.
    if (oldParent && newParent && oldParent.children?.includes(entry))
      return newParent.children?.find((child) => child.path === entry.path) ?? null;
    return removeFromTree(entry, path);
  }

  private carryShallow(from: ScanNode, to: ScanNode): void {
    const flag = this.shallow.get(from);
    if (flag !== undefined) this.shallow.set(to, flag);
  }

  private alreadyOpen(path: string): boolean {
    return path === this.scanPath.value && (this.tree.value !== null || this.loading.value);
  }

  private showCached(path: string): boolean {
    const cached = this.scanCache.get(path);
    if (!cached) return false;
    this.generation += 1;
    this.host.setError(null);
    batch(() => {
      this.scanPath.value = path;
      this.show(cached.tree, cached.fdaSkipped);
      this.loading.value = false;
    });
    return true;
  }

  private show(root: ScanNode, fdaSkipped: boolean): void {
    batch(() => {
      this.tree.value = root;
      this.stack.value = [root];
      this.fdaSkipped.value = fdaSkipped;
    });
  }

  private protectedPathsChanged(): void {
    this.scanCache.clear();
    const path = this.scanPath.value;
    if (path !== null) {
      void this.scan(path);
      return;
    }
    batch(() => {
      this.tree.value = null;
      this.stack.value = [];
    });
  }

  private onSpace(event: KeyboardEvent): void {
    if (event.key !== ' ' || this.host.currentView() !== MAP_VIEW || isEditableTarget(event.target)) return;
    const node = this.stack.value[this.stack.value.length - 1];
    if (!node || this.stack.value.length < 2) return;
    event.preventDefault();
    this.deps.quickLook(node.path).catch((failure) => this.host.setError(failureText(failure)));
  }

  private deeperTreeOf(path: string): ScanNode | undefined {
    const tree = this.tree.value;
    return tree ? this.deepCache.get(tree)?.get(path) : undefined;
  }

  private clearDeeperTimer(): void {
    if (this.deeperTimer !== null) clearTimeout(this.deeperTimer);
    this.deeperTimer = null;
  }

  // The sunburst draws four rings; when the shown folder's scan does not reach that far, a
  // deeper scan of it follows a short pause, so drilling quickly through folders starts none.
  private evaluateDeeperScan(): void {
    this.clearDeeperTimer();
    if (this.view.value !== MAP_VIEW || this.mapStyle.value !== 'sunburst') return;
    const tree = this.tree.value;
    const stack = this.stack.value;
    const current = stack[stack.length - 1];
    if (!tree || !current) return;
    const depth = remainingDepth(stack, (node) => this.shallow.get(node));
    if (depth === null || !needsDeeperScan(current, depth)) return;
    const deeper = this.deeperTreeOf(current.path);
    if (deeper) {
      this.replaceCurrent(tree, current, deeper);
      return;
    }
    if (this.deepScansRunning.has(current.path)) return;
    this.deeperTimer = setTimeout(() => void this.deeperScan(tree, current), DEEPER_SCAN_DELAY_MS);
  }

  private async deeperScan(tree: ScanNode, node: ScanNode): Promise<void> {
    const detailed = nodeWeight(node) <= DETAILED_DEEPER_SCAN_MAX_BYTES;
    this.deepScansRunning.add(node.path);
    try {
      const answer = (await this.deps.startScan(node.path, detailed, null)) as ScanNode;
      this.shallow.set(answer, !detailed);
      let cache = this.deepCache.get(tree);
      if (!cache) this.deepCache.set(tree, (cache = new Map()));
      cache.set(node.path, answer);
      this.replaceCurrent(tree, node, answer);
    } catch {
      // A deeper scan only adds rings; without it the sunburst shows what it has.
    } finally {
      this.deepScansRunning.delete(node.path);
    }
  }

  private replaceCurrent(tree: ScanNode, node: ScanNode, deeper: ScanNode): void {
    const stack = this.stack.value;
    if (this.tree.value !== tree || stack[stack.length - 1] !== node) return;
    this.stack.value = [...stack.slice(0, -1), deeper];
  }
}
