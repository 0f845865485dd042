// The cleanup list the user gathers across views: unique by path, emptied item by item as the
// Trash takes them, so what failed stays listed with its reason.

export interface QueueItem {
  path: string;
  name: string;
  size: number;
}

export interface QueueOutcome {
  remaining: QueueItem[];
  errors: string[];
}

export function addToQueue(queue: readonly QueueItem[], item: QueueItem): QueueItem[] {
  return queue.some((q) => q.path === item.path) ? [...queue] : [...queue, item];
}

export const removeFromQueue = (queue: readonly QueueItem[], path: string): QueueItem[] => queue.filter((q) => q.path !== path);

export const queueContains = (queue: readonly QueueItem[], path: string): boolean => queue.some((q) => q.path === path);

// Moves each item in order; one failure does not stop the rest.
export async function trashQueue(queue: readonly QueueItem[], moveToTrash: (path: string) => Promise<unknown>): Promise<QueueOutcome> {
  const remaining: QueueItem[] = [];
  const errors: string[] = [];
  for (const item of queue) {
    try {
      await moveToTrash(item.path);
    } catch (failure) {
      remaining.push(item);
      errors.push(failure instanceof Error ? failure.message : String(failure));
    }
  }
  return { remaining, errors };
}
