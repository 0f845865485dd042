import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { mountPoint, settle } from '../shared/testing/kit';
import { layoutSize, mapKeys, recordCanvasText } from './testCanvas';
import { dir, file } from './testTrees';
import { Sunburst } from './Sunburst';

const MB = 1_000_000;
const host = mountPoint();
recordCanvasText();
layoutSize(700, 500);

const HOSTILE = '<img src=x onerror=alert(1)>';
const folder = dir('/h', [dir('/h/Projects', [file('/h/Projects/a', 60 * MB)]), file(`/h/${HOSTILE}`, 30 * MB), file('/h/c', 10 * MB)]);

async function mount(onNavigateUp?: () => void, selectedPath: string | null = null) {
  const calls = { drill: [] as string[], select: [] as string[], quickLook: [] as string[] };
  act(() =>
    render(
      <Sunburst
        node={folder}
        lightAppearance={false}
        selectedPath={selectedPath}
        onDrillDown={(n) => calls.drill.push(n.path)}
        onSelect={(n) => calls.select.push(n.path)}
        onContextMenu={() => {}}
        onQuickLook={(n) => calls.quickLook.push(n.path)}
        onNavigateUp={onNavigateUp}
      />,
      host,
    ),
  );
  await settle();
  return { calls, ...mapKeys(host) };
}

describe('Sunburst', () => {
  it('walks the first ring from the keyboard, wrapping, and opens folders and selects files', async () => {
    const { calls, key, live, canvas } = await mount();
    await key('ArrowLeft');
    expect(live()).toBe('c, file, 10.0 MB. 3 of 3.');
    await key('ArrowRight');
    expect(live()).toBe('Projects, folder, 60.0 MB. 1 of 3.');
    await key('Enter');
    await key('ArrowRight');
    await key('Enter');
    expect(calls).toMatchObject({ drill: ['/h/Projects'], select: [`/h/${HOSTILE}`] });
    await key(' ');
    expect(calls.quickLook).toEqual([`/h/${HOSTILE}`]);
    await key('Escape');
    expect(live()).toBe('');
    expect(canvas.getAttribute('aria-label')).toBe(
      `Sunburst of h, 100 MB in 3 items. Largest: Projects, 60.0 MB, 60 percent; ${HOSTILE}, 30.0 MB, 30 percent; c, 10.0 MB, 10 percent. Use arrow keys to move between items, Enter to open one and Space for Quick Look.`,
    );
  });

  it('keeps the selected row marked while another row is hovered', async () => {
    await mount(undefined, '/h/c');
    const row = (name: string) => [...host.querySelectorAll<HTMLElement>('.sunburst-side-row')].find((r) => r.querySelector('.sunburst-side-name')!.textContent === name)!;
    const marked = () => [...host.querySelectorAll('.sunburst-side-row.active .sunburst-side-name')].map((e) => e.textContent);
    expect(marked()).toEqual(['c']);
    await act(async () => void row('Projects').dispatchEvent(new PointerEvent('pointerenter')));
    expect(marked()).toEqual(['Projects', 'c']);
  });

  it('leaves Space to the window while no item is focused, so the folder drilled into opens in Quick Look', async () => {
    const { calls, canvas } = await mount();
    const reachedWindow = vi.fn();
    window.addEventListener('keydown', reachedWindow);
    act(() => void canvas.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true })));
    window.removeEventListener('keydown', reachedWindow);
    expect(reachedWindow).toHaveBeenCalledTimes(1);
    expect(calls.quickLook).toEqual([]);
  });

  it('lists the folder at the side with names as text, and offers the way up only when there is one', async () => {
    const { canvas } = await mount(() => {});
    const side = host.querySelector('.sunburst-side')!;
    expect(side.getAttribute('aria-label')).toBe('Inside h');
    expect([...side.querySelectorAll('.sunburst-side-name')].map((e) => e.textContent)).toEqual(['Projects', HOSTILE, 'c']);
    expect(host.querySelector('img')).toBeNull();
    expect(canvas.getAttribute('aria-label')).toMatch(/ Press Backspace, or click the center, to go back up one level\.$/);
    expect(host.querySelector('.sunburst-center-detail')?.textContent).toBe('‹ Back one level');
  });
});
