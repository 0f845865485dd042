// The local snapshots as the back end lists them, and the counts the view shows.

export interface LocalSnapshot {
  name: string;
  date: string;
  display_date: string;
  kind: 'timeMachine' | 'systemUpdate' | 'other';
  system_managed: boolean;
}

export interface SnapshotCounts {
  total: number;
  reclaimable: number;
  managed: number;
}

export function snapshotCounts(list: readonly LocalSnapshot[]): SnapshotCounts {
  const reclaimable = list.filter((s) => !s.system_managed).length;
  return { total: list.length, reclaimable, managed: list.length - reclaimable };
}

// What a row and the confirmation call the snapshot.
export const snapshotLabel = (s: LocalSnapshot) => s.display_date || s.name;
export const confirmationDate = (s: LocalSnapshot) => s.display_date || s.date;
