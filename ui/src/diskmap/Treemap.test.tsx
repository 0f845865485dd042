import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { mountPoint, settle } from '../shared/testing/kit';
import { layoutSize, mapKeys, recordCanvasText } from './testCanvas';
import { dir, file } from './testTrees';
import { Treemap, tooltipPosition } from './Treemap';
import { buildTreemapTiles, type Tile } from './treemapLayout';
import type { ScanNode } from './scanNode';

const MB = 1_000_000;
const host = mountPoint();
const drawn = recordCanvasText();
layoutSize(800, 500);

const HOSTILE = '<img src=x onerror=alert(1)>';
const folder = dir('/h', [
  dir('/h/Projects', [file('/h/Projects/a.bin', 30 * MB), file('/h/Projects/b.bin', 20 * MB)]),
  dir(`/h/${HOSTILE}`, [file(`/h/${HOSTILE}/x`, 25 * MB)]),
  file('/h/line\nbreak.txt', 15 * MB),
  file('/h/tiny', 1 * MB),
]);

async function mount(node: ScanNode = folder) {
  const calls = { drill: [] as string[], select: [] as string[], menu: [] as string[], quickLook: [] as string[], up: 0 };
  act(() =>
    render(
      <Treemap
        node={node}
        selectedPath={null}
        onDrillDown={(n) => calls.drill.push(n.path)}
        onSelect={(n) => calls.select.push(n.path)}
        onContextMenu={(n) => calls.menu.push(n.path)}
        onQuickLook={(n) => calls.quickLook.push(n.path)}
        onNavigateUp={() => (calls.up += 1)}
      />,
      host,
    ),
  );
  await settle();
  return { calls, ...mapKeys(host) };
}

describe('Treemap', () => {
  it('draws names with fillText as the characters they are, and puts none in the page as markup', async () => {
    await mount();
    await vi.waitFor(() => expect(drawn.texts.some((text) => text.includes(HOSTILE))).toBe(true));
    expect(drawn.texts.some((text) => text.includes('line\nbreak.txt'))).toBe(true);
    expect(host.querySelector('img')).toBeNull();
  });

  it('draws a name isolated, so its direction controls stop at its end, with the "…" of a cut name after it', async () => {
    const spoof = 'invoice\u202Efdp.exe';
    const long = `\u202E${'x'.repeat(200)}.txt`;
    await mount(dir('/h', [file(`/h/${spoof}`, 40 * MB), dir(`/h/${long}`, [file(`/h/${long}/a`, 30 * MB), file(`/h/${long}/b`, 25 * MB)])]));
    await vi.waitFor(() => expect(drawn.texts).toContain(`\u2068${spoof}\u2069`));
    const header = drawn.texts.find((text) => text.startsWith('\u2068\u202Ex'))!;
    expect(header).toMatch(/^\u2068\u202Ex+\u2069…$/);
  });

  it('describes itself, and moves, opens, previews and goes up from the keyboard', async () => {
    const { calls, canvas, key, live } = await mount();
    expect(canvas.getAttribute('aria-label')).toMatch(/^Treemap of h, 91\.0 MB in 4 items\. Largest: Projects, 50\.0 MB, 55 percent; /);
    expect(canvas.getAttribute('aria-label')).toMatch(/ Use arrow keys to move between items, Enter to open one, Space for Quick Look and Backspace to go up\.$/);
    await key('ArrowRight');
    expect(live()).toBe('Projects, folder, 50.0 MB, 54.9 percent. 1 of 4.');
    await key('End');
    expect(live()).toMatch(/^Other items, file, .* 4 of 4\.$/);
    await key('Home');
    await key('Enter');
    expect(calls.drill).toEqual(['/h/Projects']);
    const space = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
    const reachedWindow = vi.fn();
    window.addEventListener('keydown', reachedWindow);
    act(() => void canvas.dispatchEvent(space));
    window.removeEventListener('keydown', reachedWindow);
    expect(calls.quickLook).toEqual(['/h/Projects']);
    expect(reachedWindow).not.toHaveBeenCalled();
    await key('Backspace');
    expect(calls.up).toBe(1);
  });

  it('leaves Space to the window after a click, when no tile has the keyboard focus', async () => {
    const { calls, canvas } = await mount();
    const tile = buildTreemapTiles(folder, { x: 0, y: 0, w: 800, h: 500 }).find((t) => t.node.path === '/h/Projects')!;
    const centre = { clientX: tile.rect.x + tile.rect.w / 2, clientY: tile.rect.y + tile.rect.h / 2, bubbles: true };
    act(() => void canvas.dispatchEvent(new MouseEvent('click', centre)));
    const reachedWindow = vi.fn();
    window.addEventListener('keydown', reachedWindow);
    act(() => void canvas.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true })));
    window.removeEventListener('keydown', reachedWindow);
    expect(calls.drill).toEqual(['/h/Projects']);
    expect(reachedWindow).toHaveBeenCalledTimes(1);
    expect(calls.quickLook).toEqual([]);
  });

  it('opens the shown folder from "Other items" and offers no menu on it', async () => {
    const { calls, canvas, key } = await mount();
    await key('End');
    await key('Enter');
    expect(calls.drill).toEqual(['/h']);
    const at = (tile: Tile) => ({ clientX: tile.rect.x + tile.rect.w / 2, clientY: tile.rect.y + tile.rect.h / 2, bubbles: true, cancelable: true });
    const tiles = buildTreemapTiles(folder, { x: 0, y: 0, w: 800, h: 500 });
    act(() => void canvas.dispatchEvent(new MouseEvent('contextmenu', at(tiles.find((t) => t.grouped)!))));
    expect(calls.menu).toEqual([]);
    act(() => void canvas.dispatchEvent(new MouseEvent('contextmenu', at(tiles.find((t) => t.node.name === 'line\nbreak.txt')!))));
    expect(calls.menu).toEqual(['/h/line\nbreak.txt']);
  });
});

describe('tooltipPosition', () => {
  it('flips to the other side of the pointer near the right and bottom edges, never closer than 8 px to the top or left', () => {
    expect(tooltipPosition(100, 100, 800, 500)).toEqual({ left: 116, top: 116 });
    expect(tooltipPosition(700, 450, 800, 500)).toEqual({ left: 364, top: 284 });
    expect(tooltipPosition(100, 100, 300, 200)).toEqual({ left: 8, top: 8 });
  });
});
