// Size estimates for the scan-intro cards, asked before the user starts a scan. The same
// category list is asked only once: after a successful answer it is kept until the list
// changes. An answer that arrives after the inputs changed or the view went away is dropped,
// and the back end is told to stop working on it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { cancelScan, estimateReclaimable } from '../commands/wrappers';
import { newScanId } from '../commands/invoke';
import type { ScanPreviewCard } from '../blocks/ScanIntro';

export interface EstimateRecord {
  id: string;
  bytes: number;
  kind: string;
}

export type EstimateMap = Readonly<Record<string, EstimateRecord>>;

export interface ReclaimEstimates {
  map: EstimateMap;
  pending: boolean;
}

// Keyed without a prototype, so an id such as "constructor" is just another id.
export function keyEstimates(reply: unknown): EstimateMap {
  const map: Record<string, EstimateRecord> = Object.create(null);
  if (!Array.isArray(reply)) return map;
  for (const row of reply as Array<Partial<EstimateRecord> | null>)
    if (row && typeof row.id === 'string' && typeof row.bytes === 'number')
      map[row.id] = { id: row.id, bytes: row.bytes, kind: typeof row.kind === 'string' ? row.kind : '' };
  return map;
}

const noEstimates: EstimateMap = Object.freeze(Object.create(null));

export function reclaimEstimates(categories: readonly string[], enabled: boolean): ReclaimEstimates {
  const [map, setMap] = useState<EstimateMap>(noEstimates);
  const [pending, setPending] = useState(false);
  const lastAsked = useRef<string | null>(null);
  const joined = categories.join(',');

  useEffect(() => {
    if (!enabled || categories.length === 0 || joined === lastAsked.current) return;
    const scanId = newScanId();
    let outstanding = true;
    setPending(true);
    estimateReclaimable([...categories], scanId)
      .then(
        (reply) => {
          if (!outstanding) return;
          setMap(keyEstimates(reply));
          lastAsked.current = joined;
        },
        () => {}, // the cards simply show no size
      )
      .finally(() => {
        if (!outstanding) return;
        outstanding = false;
        setPending(false);
      });
    return () => {
      if (!outstanding) return;
      outstanding = false;
      setPending(false);
      cancelScan(scanId).catch(() => {});
    };
  }, [enabled, joined]);

  return { map, pending };
}

// What one intro card shows of the estimate with `id`: a placeholder while asking, the size
// and its kind once answered, nothing when the back end had none.
export function estimateForCard(estimates: ReclaimEstimates, id: string): Pick<ScanPreviewCard, 'estimate' | 'estimateKind' | 'estimatePending'> {
  if (estimates.pending) return { estimatePending: true };
  const record = estimates.map[id];
  if (!record) return {};
  return { estimate: record.bytes, estimateKind: record.kind === 'scope' ? 'scope' : 'reclaimable' };
}
