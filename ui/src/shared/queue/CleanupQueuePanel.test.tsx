import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { setTransport } from '../shell/bridge';
import { ConfirmHost } from '../dialogs/ConfirmDialog';
import { createCleanupQueue } from './cleanupQueue';
import { createDragToQueue } from './dragToQueue';
import { CleanupQueuePanel } from './CleanupQueuePanel';
import { mountPoint, settle } from '../testing/kit';

const host = mountPoint();

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);

describe('CleanupQueuePanel', () => {
  it('stays hidden while empty and shows the drop hint once a drag starts', () => {
    const queue = createCleanupQueue();
    const drag = createDragToQueue(queue);
    act(() => render(<CleanupQueuePanel queue={queue} drag={drag} onDeleted={() => {}} onError={() => {}} />, host));
    expect(host.querySelector('.cleanup-queue')).toBeNull();
    act(() => drag.start({ path: '/h/a', name: 'a', size: 1 }, 40, 50));
    const panel = host.querySelector('.cleanup-queue')!;
    expect(panel.classList.contains('cq-drop-armed')).toBe(true);
    expect(panel.textContent).toContain('Drop here to add to the Cleanup Queue');
    expect((host.querySelector('.cq-drag-ghost') as HTMLElement).style.left).toBe('52px');
  });

  it('moves items one by one after confirming and keeps the one that failed', async () => {
    const moves: string[] = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        if (cmd !== 'move_to_trash') return null;
        const path = String((args as { path: string }).path);
        moves.push(path);
        if (path === '/h/<b>b</b>') throw 'The Trash refused this item';
        return null;
      },
      subscribe: () => () => {},
    });
    const queue = createCleanupQueue();
    for (const [path, size] of [['/h/a', 1000], ['/h/<b>b</b>', 2000], ['/h/c', 3000]] as const) queue.add({ path, name: path.slice(3), size });
    const onDeleted = vi.fn();
    const onError = vi.fn();
    act(() =>
      render(
        <>
          <CleanupQueuePanel queue={queue} onDeleted={onDeleted} onError={onError} />
          <ConfirmHost />
        </>,
        host,
      ),
    );
    expect(host.querySelector('b')).toBeNull();
    await act(async () => button('Delete (3)')!.click());
    expect(host.querySelector('.confirm-message')!.textContent).toBe('Move 3 items to Trash?\n\nThis frees ~6.00 KB and is recoverable from the Trash.');
    await act(async () => button('Move to Trash')!.click());
    await settle();
    expect(moves).toEqual(['/h/a', '/h/<b>b</b>', '/h/c']);
    expect(queue.items.map((i) => i.path)).toEqual(['/h/<b>b</b>']);
    expect(onError).toHaveBeenCalledWith('The Trash refused this item');
    expect(onDeleted).not.toHaveBeenCalled();
    expect([...host.querySelectorAll('.cq-path')].map((e) => e.textContent)).toEqual(['/h/<b>b</b>']);
  });
});
