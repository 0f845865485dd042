// The cleanup list the user gathers before moving things to the Trash in one go: unique by path,
// in the order added, emptied item by item as the Trash takes them, so what failed stays listed.
// Held in a signal so every component that reads it redraws when it changes.

import { computed, signal } from '@preact/signals';
import { failureText } from '../commands/failureText';

export interface QueueItem {
  path: string;
  name: string;
  size: number;
}

export interface CleanupQueue {
  add(item: QueueItem): void;
  remove(path: string): void;
  clear(): void;
  has(path: string): boolean;
  readonly items: readonly QueueItem[];
  readonly total: number;
}

export function createCleanupQueue(): CleanupQueue {
  const items = signal<readonly QueueItem[]>([]);
  const total = computed(() => items.value.reduce((sum, item) => sum + (item.size > 0 ? item.size : 0), 0));
  const has = (path: string) => items.value.some((item) => item.path === path);
  return {
    add(item) {
      if (!has(item.path)) items.value = [...items.value, item];
    },
    remove(path) {
      items.value = items.value.filter((item) => item.path !== path);
    },
    clear() {
      items.value = [];
    },
    has,
    get items() {
      return items.value;
    },
    get total() {
      return total.value;
    },
  };
}

// Moves what is queued now, strictly one after the other so the back end never sees two of
// these moves at once. Each success leaves the queue at once; items added meanwhile are not
// part of this run. Answers the failures' messages in queue order.
export async function trashQueuedItems(queue: CleanupQueue, moveToTrash: (path: string) => Promise<unknown>): Promise<string[]> {
  const errors: string[] = [];
  for (const item of [...queue.items]) {
    try {
      await moveToTrash(item.path);
      queue.remove(item.path);
    } catch (failure) {
      errors.push(failureText(failure));
    }
  }
  return errors;
}
