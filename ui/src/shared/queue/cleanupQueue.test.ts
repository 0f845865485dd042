import { describe, expect, it } from 'vitest';
import { createCleanupQueue, trashQueuedItems } from './cleanupQueue';

const a = { path: '/h/a', name: 'a', size: 1 };
const b = { path: '/h/b', name: 'b', size: 2 };

describe('cleanup queue', () => {
  it('keeps one entry per path in the order added', () => {
    const queue = createCleanupQueue();
    queue.add(a);
    queue.add(b);
    queue.add({ ...a, name: 'again', size: 99 });
    expect(queue.items).toEqual([a, b]);
    expect(queue.total).toBe(3);
    queue.remove(a.path);
    expect(queue.has(a.path)).toBe(false);
  });

  it('leaves an item queued during a run for the next one', async () => {
    const queue = createCleanupQueue();
    queue.add(a);
    const late = { path: '/h/late', name: 'late', size: 5 };
    const moved: string[] = [];
    const errors = await trashQueuedItems(queue, async (path) => {
      moved.push(path);
      queue.add(late);
    });
    expect(errors).toEqual([]);
    expect(moved).toEqual([a.path]);
    expect(queue.items).toEqual([late]);
  });
});
