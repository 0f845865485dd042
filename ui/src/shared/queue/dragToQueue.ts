// Dragging an item (a treemap tile) onto the floating cleanup queue. The drag source reports
// the pointer; the queue panel registers itself as the drop zone. Positions are the pointer's
// window coordinates (clientX/clientY): the main window's page never scrolls, and the zone and
// the ghost are fixed to the window.

import { signal } from '@preact/signals';
import type { CleanupQueue, QueueItem } from './cleanupQueue';

// The zone is forgiving by this much on every side, so a drop on its rim still counts.
export const DROP_ZONE_MARGIN_PX = 12;
// A press turns into a drag only after the pointer travelled this far; less is a click.
export const DRAG_THRESHOLD_PX = 6;

export interface DropZone {
  getBoundingClientRect(): { left: number; top: number; right: number; bottom: number };
}

export interface DragState {
  item: QueueItem;
  x: number;
  y: number;
}

export interface DragToQueue {
  start(item: QueueItem, x: number, y: number): void;
  move(x: number, y: number): void;
  end(): boolean;
  cancel(): void;
  registerDropZone(zone: DropZone | null): void;
  readonly drag: DragState | null;
  readonly over: boolean;
}

export function isOverDropZone(zone: DropZone | null, x: number, y: number): boolean {
  if (!zone) return false;
  const r = zone.getBoundingClientRect();
  const m = DROP_ZONE_MARGIN_PX;
  return x >= r.left - m && x <= r.right + m && y >= r.top - m && y <= r.bottom + m;
}

export function passedDragThreshold(pressX: number, pressY: number, x: number, y: number): boolean {
  const dx = x - pressX;
  const dy = y - pressY;
  return dx * dx + dy * dy >= DRAG_THRESHOLD_PX * DRAG_THRESHOLD_PX;
}

export function createDragToQueue(queue: CleanupQueue): DragToQueue {
  const drag = signal<DragState | null>(null);
  const over = signal(false);
  let zone: DropZone | null = null;
  const clear = () => {
    drag.value = null;
    over.value = false;
  };
  return {
    start(item, x, y) {
      drag.value = { item, x, y };
      over.value = false;
    },
    move(x, y) {
      const current = drag.value;
      if (!current) return;
      drag.value = { ...current, x, y };
      over.value = isOverDropZone(zone, x, y);
    },
    end() {
      const current = drag.value;
      const dropped = current !== null && isOverDropZone(zone, current.x, current.y);
      if (dropped) queue.add(current.item);
      clear();
      return dropped;
    },
    cancel: clear,
    registerDropZone(next) {
      zone = next;
    },
    get drag() {
      return drag.value;
    },
    get over() {
      return over.value;
    },
  };
}
