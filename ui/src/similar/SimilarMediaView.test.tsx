import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { settle } from '../shared/testing/kit';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { SimilarMediaView } from './SimilarMediaView';
import type { MediaFile, SimilarGroup } from './similarModel';

const host = document.createElement('div');
document.body.appendChild(host);

const file = (name: string, size: number, duration?: number): MediaFile => ({ path: `/p/${name}`, name, size, modified: 1_700_000_000, ...(duration ? { duration } : {}) });
const photos: SimilarGroup[] = [{ original: file('a.jpg', 300), similar: [file('b.jpg', 200), file('c.jpg', 100)], wasted_space: 300 }];
const videos: SimilarGroup[] = [{ original: file('x.mov', 900, 60), similar: [file('y.mov', 800, 60)], wasted_space: 800 }];

function backEnd(videoAnswer: () => unknown = () => videos, menuChoices: string[] = [], failing: Record<string, string> = {}, photoAnswer: () => unknown = () => photos) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (failing[cmd]) throw failing[cmd];
      if (cmd === 'scan_similar_images') return photoAnswer();
      if (cmd === 'scan_similar_videos') return videoAnswer();
      if (cmd === 'shell:popup_menu') return menuChoices.shift() ?? null;
      if (cmd === 'delete_duplicates' && args.dryRun) return { paths: args.paths, total_bytes: 200, warnings: [] };
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;
const rowOf = (name: string) => [...host.querySelectorAll('[data-testid="similar-row"]')].find((r) => r.querySelector('.media-name')?.textContent === name)!;
const rightClick = async (name: string) => {
  await act(async () => {
    rowOf(name).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 20 }));
  });
  await settle();
};
const confirmDialog = async () => {
  await act(async () => document.querySelector<HTMLButtonElement>('[role="alertdialog"] [data-autofocus]')!.click());
  await settle();
};
const names = () => [...host.querySelectorAll('[data-testid="similar-row"] .media-name')].map((n) => n.textContent);

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

async function scanned(calls: Array<[string, Args]>) {
  act(() => render(<><SimilarMediaView /><ConfirmHost /></>, host));
  await settle();
  await act(async () => button('Scan Now').click());
  await settle();
  return calls;
}

describe('SimilarMediaView', () => {
  it('puts 50 of many groups in the page, and draws a group opened with Show All through the windowed list', async () => {
    const many: SimilarGroup[] = Array.from({ length: 60 }, (_, g) => ({
      original: file(`g${g}.jpg`, 5000),
      similar: Array.from({ length: g === 0 ? 400 : 1 }, (_, c) => file(`g${g}-c${c}.jpg`, 4000)),
      wasted_space: g === 0 ? 1_600_000 : 4000,
    }));
    await scanned(backEnd(() => [], [], {}, () => many));
    expect(host.querySelectorAll('[data-testid="similar-group"]')).toHaveLength(50);
    const big = [...host.querySelectorAll<HTMLElement>('[data-testid="similar-group"]')].find((g) => g.textContent?.includes('401 copies'))!;
    expect(big.querySelectorAll('[data-testid="similar-row"]')).toHaveLength(6);
    await act(async () => [...big.querySelectorAll('button')].find((b) => b.textContent === 'Show All 400 similar copies (395 more)')!.click());
    await settle();
    const rows = big.querySelectorAll('[data-testid="similar-row"]');
    expect(rows.length).toBeGreaterThan(6);
    expect(rows.length).toBeLessThan(30);
    expect(big.querySelector('[role="listitem"]')!.getAttribute('aria-setsize')).toBe('401');
    expect([...big.querySelectorAll('button')].some((b) => b.textContent === 'Show Less')).toBe(true);
  });


  it('scans photos, then videos, with the roots and the match level, and shows both kinds of group', async () => {
    const calls = await scanned(backEnd());
    expect(calls.filter(([c]) => c.startsWith('scan_similar')).map(([c, a]) => [c, a.paths, a.threshold])).toEqual([
      ['scan_similar_images', ['/'], 5],
      ['scan_similar_videos', ['/'], 5],
    ]);
    expect(names()).toEqual(['a.jpg', 'b.jpg', 'c.jpg', 'x.mov', 'y.mov']);
    expect(host.textContent).toContain('Similar Videos');
    expect(host.querySelectorAll('.badge.keep')).toHaveLength(2);
  });

  it('a failing video pass after good photos keeps the photos and says the run was partial', async () => {
    await scanned(
      backEnd(() => {
        throw 'video decoding unavailable';
      }),
    );
    expect(names()).toEqual(['a.jpg', 'b.jpg', 'c.jpg']);
    expect(host.textContent).toContain('Photo scan completed. Video scanning was unavailable.');
  });

  it('moves the ticked copies after the dry run and regroups what is left', async () => {
    const calls = await scanned(backEnd());
    await act(async () => (host.querySelector('[aria-label="Select b.jpg"]') as HTMLInputElement).click());
    await act(async () => button('Move to Trash').click());
    await settle();
    expect(calls.at(-1)).toEqual(['delete_duplicates', { paths: ['/p/b.jpg'], dryRun: true }]);
    await act(async () => button('Move 1 Item to Trash').click());
    await settle();
    expect(calls.some(([c, a]) => c === 'delete_duplicates' && a.dryRun === undefined)).toBe(true);
    expect(names()).toEqual(['a.jpg', 'c.jpg', 'x.mov', 'y.mov']);
  });

  it('asks before deleting a KEEP original', async () => {
    await scanned(backEnd());
    await act(async () => (host.querySelector('[aria-label="Select a.jpg"]') as HTMLInputElement).click());
    await act(async () => button('Move to Trash').click());
    await settle();
    expect(document.body.textContent).toContain('Delete the copy you are keeping?');
    expect(document.body.textContent).toContain('You are deleting 1 KEEP copy, the original kept by default.');
  });

  it('queues a copy from the item menu, trashes another from the menu, then empties the queue into the Trash', async () => {
    const calls = await scanned(backEnd(undefined, ['add-to-queue', 'trash']));
    await rightClick('b.jpg');
    const queue = () => host.querySelector('[data-testid="cleanup-queue"]');
    expect(queue()?.textContent).toContain('/p/b.jpg');
    expect(calls.find(([c]) => c === 'shell:popup_menu')![1]).toMatchObject({ x: 10, y: 20 });

    await act(async () => (host.querySelector('[aria-label="Select c.jpg"]') as HTMLInputElement).click());
    await rightClick('c.jpg');
    expect(document.body.textContent).toContain('Move to Trash?');
    await confirmDialog();
    expect(calls.filter(([c]) => c === 'move_to_trash')).toEqual([['move_to_trash', { path: '/p/c.jpg' }]]);
    expect(names()).toEqual(['a.jpg', 'b.jpg', 'x.mov', 'y.mov']);
    expect(host.querySelector('[data-testid="similar-trash"]')!.hasAttribute('disabled')).toBe(true);

    await act(async () => button('Delete (1)').click());
    await settle();
    await confirmDialog();
    expect(calls.filter(([c]) => c === 'move_to_trash').map(([, a]) => a.path)).toEqual(['/p/c.jpg', '/p/b.jpg']);
    expect(names()).toEqual(['x.mov', 'y.mov']);
    expect(queue()).toBeNull();
  });

  it('a refused move from the menu keeps the file and shows why', async () => {
    await scanned(backEnd(undefined, ['trash'], { move_to_trash: 'Refused: protected path' }));
    await rightClick('b.jpg');
    await confirmDialog();
    expect(host.querySelector('[data-testid="similar-error"]')?.textContent).toContain('Refused: protected path');
    expect(names()).toEqual(['a.jpg', 'b.jpg', 'c.jpg', 'x.mov', 'y.mov']);
  });
});
