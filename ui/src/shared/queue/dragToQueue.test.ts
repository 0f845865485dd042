import { describe, expect, it } from 'vitest';
import { createCleanupQueue } from './cleanupQueue';
import { createDragToQueue, passedDragThreshold } from './dragToQueue';

const zone = { getBoundingClientRect: () => ({ left: 100, top: 200, right: 300, bottom: 400 }) };
const item = { path: '/h/big.iso', name: 'big.iso', size: 4e9 };

describe('dragging onto the cleanup queue', () => {
  it.each([
    { name: 'inside the panel', x: 150, y: 250, added: true },
    { name: 'on the 12 px rim to the left', x: 88, y: 250, added: true },
    { name: 'on the 12 px rim below', x: 150, y: 412, added: true },
    { name: '13 px to the right', x: 313, y: 250, added: false },
    { name: '13 px above', x: 150, y: 187, added: false },
  ])('a drop $name', ({ x, y, added }) => {
    const queue = createCleanupQueue();
    const drag = createDragToQueue(queue);
    drag.registerDropZone(zone);
    drag.start(item, 0, 0);
    drag.move(x, y);
    expect(drag.over).toBe(added);
    expect(drag.end()).toBe(added);
    expect(queue.has(item.path)).toBe(added);
    expect(drag.drag).toBeNull();
  });

  it('adds nothing after a cancel or without a drop zone', () => {
    const queue = createCleanupQueue();
    const drag = createDragToQueue(queue);
    drag.start(item, 150, 250);
    expect(drag.end()).toBe(false);
    drag.registerDropZone(zone);
    drag.start(item, 150, 250);
    drag.cancel();
    expect(drag.end()).toBe(false);
    expect(queue.items).toEqual([]);
  });

  it.each([
    { name: 'a 5 px press is a click', dx: 3, dy: 4, drags: false },
    { name: '6 px starts a drag', dx: 6, dy: 0, drags: true },
  ])('$name', ({ dx, dy, drags }) => {
    expect(passedDragThreshold(10, 10, 10 + dx, 10 + dy)).toBe(drags);
  });
});
