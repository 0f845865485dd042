// A component's subscription to the page's one disk reading, for as long as it is mounted.

import { useEffect, useRef } from 'preact/hooks';
import { diskUsageStore, type DiskUsage } from './diskUsage';

// `onReading` gets every reading, or null after a failed one; the latest callback is always
// the one called. A change of `refreshKey` after the first render asks for a fresh reading
// unless the current one is only a few seconds old.
export function useDiskUsage(onReading: (usage: DiskUsage | null) => void, refreshKey: number): void {
  const latest = useRef(onReading);
  latest.current = onReading;
  useEffect(() => diskUsageStore.subscribe((usage) => latest.current(usage)), []);
  const firstKey = useRef(refreshKey);
  useEffect(() => {
    if (refreshKey !== firstKey.current) diskUsageStore.refreshIfStale();
  }, [refreshKey]);
}
