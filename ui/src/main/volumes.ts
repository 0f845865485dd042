// The mounted volumes as `list_volumes` answers them, read defensively: an entry without a
// path cannot be scanned and is left out.

import { readDiskUsage, type DiskUsage } from './diskUsage';

export interface VolumeInfo {
  name: string;
  path: string;
  is_boot: boolean;
  is_network: boolean;
  usage: DiskUsage | null;
}

export function readVolumes(reply: unknown): VolumeInfo[] {
  if (!Array.isArray(reply)) return [];
  return reply.flatMap((raw): VolumeInfo[] => {
    if (typeof raw !== 'object' || raw === null || typeof raw.path !== 'string' || raw.path === '') return [];
    return [{
      name: typeof raw.name === 'string' && raw.name !== '' ? raw.name : raw.path,
      path: raw.path,
      is_boot: raw.is_boot === true,
      is_network: raw.is_network === true,
      usage: raw.usage ? readDiskUsage(raw.usage) : null,
    }];
  });
}

export const externalVolumes = (volumes: readonly VolumeInfo[]) => volumes.filter((v) => !v.is_boot && !v.is_network);
export const networkVolumes = (volumes: readonly VolumeInfo[]) => volumes.filter((v) => v.is_network);
