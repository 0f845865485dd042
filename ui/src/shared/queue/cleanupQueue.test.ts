import { describe, expect, it } from 'vitest';
import { addToQueue, queueContains, removeFromQueue, trashQueue } from './cleanupQueue';

const a = { path: '/h/a', name: 'a', size: 1 };
const b = { path: '/h/b', name: 'b', size: 2 };

describe('cleanup queue', () => {
  it('keeps one entry per path', () => {
    const queue = addToQueue(addToQueue(addToQueue([], a), b), { ...a, name: 'again' });
    expect(queue).toEqual([a, b]);
    expect(queueContains(removeFromQueue(queue, a.path), a.path)).toBe(false);
  });

  it('moves items in order and keeps the failed ones with their messages', async () => {
    const moved: string[] = [];
    const outcome = await trashQueue([a, b, { ...a, path: '/h/c' }], async (path) => {
      if (path !== '/h/a') throw new Error(`refused ${path}`);
      moved.push(path);
    });
    expect(moved).toEqual(['/h/a']);
    expect(outcome.remaining.map((i) => i.path)).toEqual(['/h/b', '/h/c']);
    expect(outcome.errors.join('; ')).toBe('refused /h/b; refused /h/c');
  });
});
