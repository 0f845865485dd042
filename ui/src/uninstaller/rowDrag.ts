// Dragging a list row onto a drop target inside the page (not the system's drag and drop): a
// press on a row arms the drag, 6 px of movement starts it, a ghost with the row's name follows
// the pointer, the target under the pointer is highlighted, and a release over it hands the row over.

import { signal, type Signal } from '@preact/signals';

export interface DragPayload {
  path: string;
  label: string;
}

export interface DropTarget {
  element: () => HTMLElement | null;
  over: Signal<boolean>;
  onDrop: (payload: DragPayload) => void;
}

export interface Ghost {
  label: string;
  x: number;
  y: number;
}

export const DRAG_THRESHOLD_PX = 6;
export const GHOST_OFFSET_PX = 12;
const INTERACTIVE = 'button, a, input, textarea, select, label';

export interface RowDrag {
  ghost: Signal<Ghost | null>;
  register: (target: DropTarget) => () => void;
  press: (event: PointerEvent, payload: DragPayload) => void;
}

export function createRowDrag(win: Window = window): RowDrag {
  const doc = win.document;
  const ghost = signal<Ghost | null>(null);
  const targets = new Set<DropTarget>();
  let armed: { payload: DragPayload; x: number; y: number; began: boolean } | null = null;
  let over: DropTarget | null = null;

  const targetAt = (x: number, y: number): DropTarget | null => {
    const hit = doc.elementFromPoint?.(x, y) ?? null;
    if (!hit) return null;
    for (const target of targets) if (target.element()?.contains(hit)) return target;
    return null;
  };

  const setOver = (next: DropTarget | null) => {
    if (next === over) return;
    if (over) over.over.value = false;
    over = next;
    if (over) over.over.value = true;
  };

  const end = () => {
    armed = null;
    setOver(null);
    ghost.value = null;
    doc.body.classList.remove('row-dragging');
    win.removeEventListener('pointermove', onMove);
    win.removeEventListener('pointerup', onUp);
    win.removeEventListener('pointercancel', end);
  };

  function onMove(event: PointerEvent) {
    if (!armed) return;
    if (!armed.began) {
      if (Math.hypot(event.clientX - armed.x, event.clientY - armed.y) < DRAG_THRESHOLD_PX) return;
      armed.began = true;
      doc.body.classList.add('row-dragging');
    }
    win.getSelection?.()?.removeAllRanges();
    ghost.value = { label: armed.payload.label, x: event.clientX + GHOST_OFFSET_PX, y: event.clientY + GHOST_OFFSET_PX };
    setOver(targetAt(event.clientX, event.clientY));
  }

  function onUp(event: PointerEvent) {
    const drag = armed;
    const target = drag?.began ? targetAt(event.clientX, event.clientY) : null;
    end();
    if (drag && target) target.onDrop(drag.payload);
  }

  return {
    ghost,
    register(target) {
      targets.add(target);
      return () => {
        targets.delete(target);
        if (over === target) setOver(null);
      };
    },
    press(event, payload) {
      if (event.button !== 0 || (event.target as Element | null)?.closest?.(INTERACTIVE)) return;
      end();
      armed = { payload, x: event.clientX, y: event.clientY, began: false };
      win.addEventListener('pointermove', onMove);
      win.addEventListener('pointerup', onUp);
      win.addEventListener('pointercancel', end);
    },
  };
}
