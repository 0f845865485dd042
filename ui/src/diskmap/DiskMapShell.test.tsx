// The disk map inside the main window: the sidebar's scans reach it, the Full Disk Access step
// holds a blocked scan back until it is answered, the toolbar's map styles switch the views and
// the palette's shortcut opens and closes the palette.

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../main/App';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, readableText, settle } from '../shared/testing/kit';
import { layoutSize, recordCanvasText } from './testCanvas';
import { dir, file } from './testTrees';
import { buildTreemapTiles } from './treemapLayout';
import type { ScanNode } from './scanNode';

const host = mountPoint();
const drawn = recordCanvasText();
layoutSize(900, 600);
beforeEach(() => localStorage.clear());

const MB = 1_000_000;
const home = dir('/home/u', [
  dir('/home/u/Projects', [dir('/home/u/Projects/app', [file('/home/u/Projects/app/a', 30 * MB)]), dir('/home/u/Projects/site', [file('/home/u/Projects/site/b', 20 * MB)])]),
  file('/home/u/c', 15 * MB),
]);

function backEnd(fullDiskAccess: boolean, tree: ScanNode = home) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'check_full_disk_access') return fullDiskAccess;
      if (cmd === 'start_scan') return tree;
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (name: string) => [...host.querySelectorAll<HTMLElement>('button')].find((b) => b.textContent?.trim() === name)!;
const click = async (element: HTMLElement) => {
  await act(async () => element.click());
  await settle();
};
const pane = (id: string) => host.querySelector<HTMLElement>(`[data-pane="${id}"]`);

describe('the disk map in the window', () => {
  it('holds "Scan Home" back for the Full Disk Access step and scans once the user continues', async () => {
    const calls = backEnd(false);
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    await click(button('Browse Files by Location'));
    await click(button('Scan Home'));
    expect(pane('treemap')?.hidden).toBe(false);
    expect(calls.some(([cmd]) => cmd === 'start_scan')).toBe(false);
    await click(button('Continue with limited access'));
    expect(calls.filter(([cmd]) => cmd === 'start_scan').map(([, a]) => a)).toEqual([{ path: '~', maxDepth: null, detailed: false, scanId: expect.any(String) }]);
    expect(host.querySelector('[data-testid=map-status-text]')!.textContent).toBe('65.0 MB • 2 items');
    expect(host.querySelector('[data-testid=map-trash]')!.hasAttribute('disabled')).toBe(true);
  });

  it('opens a folder inside a container through the container, so the path stays whole', async () => {
    backEnd(true);
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    await click(button('Browse Files by Location'));
    await click(button('Scan Home'));
    const canvas = host.querySelector<HTMLCanvasElement>('[data-testid=treemap-canvas]')!;
    const inner = buildTreemapTiles(home, { x: 0, y: 0, w: 900, h: 600 }, 20_000_000).find((tile) => tile.node.path === '/home/u/Projects/app')!;
    expect(inner.depth).toBe(1);
    await act(async () => void canvas.dispatchEvent(new MouseEvent('click', { clientX: inner.rect.x + inner.rect.w / 2, clientY: inner.rect.y + inner.rect.h / 2, bubbles: true })));
    await settle();
    expect([...host.querySelectorAll('[data-pane=treemap] .map-breadcrumb .crumb')].map((c) => c.textContent)).toEqual(['u', 'Projects', 'app']);
  });

  it('opens Quick Look on Space for the folder clicked into, the canvas keeping the focus', async () => {
    const calls = backEnd(true);
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    await click(button('Browse Files by Location'));
    await click(button('Scan Home'));
    const canvas = host.querySelector<HTMLCanvasElement>('[data-testid=treemap-canvas]')!;
    const projects = buildTreemapTiles(home, { x: 0, y: 0, w: 900, h: 600 }, 20_000_000).find((tile) => tile.node.path === '/home/u/Projects')!;
    await act(async () => void canvas.dispatchEvent(new MouseEvent('click', { clientX: projects.rect.x + 5, clientY: projects.rect.y + 5, bubbles: true })));
    await settle();
    await act(async () => void host.querySelector<HTMLCanvasElement>('[data-testid=treemap-canvas]')!.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true })));
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'quicklook_preview').map(([, a]) => a.path)).toEqual(['/home/u/Projects']);
  });

  it('draws and shows a folder whose name is not valid text as it reads, marked, and previews it by the path it came as', async () => {
    const cafe = '/home/u/caf\u0000E9';
    const tree = dir('/home/u', [dir(cafe, [file(`${cafe}/a`, 30 * MB), file(`${cafe}/b`, 20 * MB)]), file('/home/u/c', 15 * MB)]);
    const calls = backEnd(true, tree);
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    await click(button('Browse Files by Location'));
    await click(button('Scan Home'));
    await vi.waitFor(() => expect(drawn.texts).toContain('\u26A0\uFE0F \u2068caf\uFFFD\u2069'));
    expect(drawn.texts.join('\n')).not.toContain('\u0000');

    const canvas = host.querySelector<HTMLCanvasElement>('[data-testid=treemap-canvas]')!;
    const folder = buildTreemapTiles(tree, { x: 0, y: 0, w: 900, h: 600 }, 20_000_000).find((t) => t.node.path === cafe)!;
    const header = { clientX: folder.rect.x + 5, clientY: folder.rect.y + 5, bubbles: true };
    await act(async () => void canvas.dispatchEvent(new PointerEvent('pointermove', header)));
    const tooltip = host.querySelector('.map-tooltip')!;
    expect(tooltip.querySelector('.map-tooltip-name')!.textContent).toBe('📁 caf\uFFFD');
    expect(tooltip.querySelector('.map-tooltip-name .not-text-mark')).not.toBeNull();
    expect(tooltip.querySelector('.map-tooltip-note')!.textContent).toContain('/home/u/caf\\xE9');

    await act(async () => void canvas.dispatchEvent(new MouseEvent('click', header)));
    await settle();
    const crumb = host.querySelector('[data-pane=treemap] .map-breadcrumb .crumb.current')!;
    expect(crumb.textContent).toBe('caf\uFFFD');
    expect(crumb.getAttribute('title')).toContain('/home/u/caf\\xE9');
    expect(readableText(host)).not.toContain('\u0000');
    await act(async () => void host.querySelector<HTMLCanvasElement>('[data-testid=treemap-canvas]')!.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true })));
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'quicklook_preview').map(([, a]) => a.path)).toEqual([cafe]);
  });

  it('switches between the map styles and the tree view from the toolbar, which shows them only on map views', async () => {
    backEnd(true);
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    expect(host.querySelector('.map-style-group')).toBeNull();
    await click(button('Browse Files by Location'));
    await click(button('Scan Home'));
    await click(host.querySelector<HTMLElement>('[data-map-style=sunburst]')!);
    expect(pane('treemap')!.querySelector('[data-testid=sunburst-canvas]')).not.toBeNull();
    await click(host.querySelector<HTMLElement>('[data-map-style=treeview]')!);
    expect(pane('treeview')!.hidden).toBe(false);
    expect(pane('treeview')!.querySelector('[role=treegrid]')).not.toBeNull();
    expect(host.querySelector('[data-map-style=treeview]')!.getAttribute('aria-pressed')).toBe('true');
  });

  it('never offers the scanned folder itself: its tree-view row takes no tick and opens no item menu, the items in it do', async () => {
    const calls = backEnd(true);
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    await click(button('Browse Files by Location'));
    await click(button('Scan Home'));
    await click(host.querySelector<HTMLElement>('[data-map-style=treeview]')!);
    const row = (path: string) => pane('treeview')!.querySelector<HTMLElement>(`[data-path="${path}"]`)!;
    const menus = () => calls.filter(([cmd]) => cmd === 'shell:popup_menu').length;
    const rightClick = (element: HTMLElement) => act(async () => void element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 })));

    const rootBox = row('/home/u').querySelector<HTMLInputElement>('input[type=checkbox]')!;
    expect(rootBox.disabled).toBe(true);
    await click(rootBox);
    expect(pane('treeview')!.querySelector('.tree-selection-bar')).toBeNull();
    await rightClick(row('/home/u'));
    await settle();
    expect(menus()).toBe(0);

    await rightClick(row('/home/u/c'));
    await settle();
    expect(menus()).toBe(1);
    await click(row('/home/u/c').querySelector<HTMLInputElement>('input[type=checkbox]')!);
    expect(pane('treeview')!.querySelector('.tree-selection-bar')).not.toBeNull();
  });

  it('toggles the palette with Ctrl+K, but not with Alt held', async () => {
    backEnd(true);
    act(() => render(<App developerModeStoredAtLoad />, host));
    await settle();
    const press = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', cancelable: true, ...init })));
    await press({ ctrlKey: true, altKey: true });
    expect(host.querySelector('[data-testid=command-palette]')).toBeNull();
    await press({ ctrlKey: true });
    expect(host.querySelector('[data-testid=command-palette]')).not.toBeNull();
    await press({ ctrlKey: true });
    expect(host.querySelector('[data-testid=command-palette]')).toBeNull();
  });
});
