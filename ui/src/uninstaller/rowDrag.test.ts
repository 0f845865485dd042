import { signal } from '@preact/signals';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRowDrag } from './rowDrag';

const pointer = (type: string, x: number, y: number, target: Element = document.body) => {
  const event = new MouseEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true }) as unknown as PointerEvent;
  Object.defineProperty(event, 'target', { value: target });
  return event;
};

describe('row drag', () => {
  const zone = document.createElement('section');
  document.body.appendChild(zone);
  // The document reports the drop zone under every point right of x = 100.
  document.elementFromPoint = (x: number) => (x > 100 ? zone : document.body);
  afterEach(() => document.body.classList.remove('row-dragging'));

  function setUp() {
    const drag = createRowDrag(window);
    const over = signal(false);
    const onDrop = vi.fn();
    drag.register({ element: () => zone, over, onDrop });
    return { drag, over, onDrop };
  }

  it('starts after 6 px, follows the pointer and hands the row to the target it is released over', () => {
    const { drag, over, onDrop } = setUp();
    drag.press(pointer('pointerdown', 10, 10), { path: '/Applications/Tool.app', label: 'Tool' });
    window.dispatchEvent(pointer('pointermove', 13, 13));
    expect(drag.ghost.value).toBeNull();
    window.dispatchEvent(pointer('pointermove', 150, 40));
    expect(drag.ghost.value).toEqual({ label: 'Tool', x: 162, y: 52 });
    expect(document.body.classList.contains('row-dragging')).toBe(true);
    expect(over.value).toBe(true);
    window.dispatchEvent(pointer('pointerup', 150, 40));
    expect(onDrop).toHaveBeenCalledWith({ path: '/Applications/Tool.app', label: 'Tool' });
    expect(drag.ghost.value).toBeNull();
    expect(over.value).toBe(false);
  });

  it('does nothing when released elsewhere, when it never moved far, or when pressed on a button', () => {
    const { drag, onDrop } = setUp();
    drag.press(pointer('pointerdown', 10, 10), { path: '/a.app', label: 'A' });
    window.dispatchEvent(pointer('pointermove', 60, 10));
    window.dispatchEvent(pointer('pointerup', 60, 10));
    drag.press(pointer('pointerdown', 150, 10), { path: '/a.app', label: 'A' });
    window.dispatchEvent(pointer('pointerup', 152, 10));
    const button = document.createElement('button');
    document.body.appendChild(button);
    drag.press(pointer('pointerdown', 10, 10, button), { path: '/a.app', label: 'A' });
    window.dispatchEvent(pointer('pointermove', 150, 10));
    window.dispatchEvent(pointer('pointerup', 150, 10));
    expect(onDrop).not.toHaveBeenCalled();
  });
});
