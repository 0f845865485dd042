// "Mounted Storage": each local volume's free space and, for drives other than the startup disk,
// which processes hold files open on it.

import { useState } from 'preact/hooks';
import { listVolumeHolders } from '../shared/commands/wrappers';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import type { VolumeInfo } from '../main/volumes';
import { DonutChart } from './monitorCards';
import { DiskName } from '../shared/names/diskNames';

type Holders = 'checking' | 'failed' | { pid: number; name: string }[];

function VolumeRow({ volume }: { volume: VolumeInfo }) {
  const [holders, setHolders] = useState<Holders | null>(null);
  const usage = volume.usage;
  const check = async () => {
    setHolders('checking');
    try {
      setHolders((await listVolumeHolders(volume.path)) as { pid: number; name: string }[]);
    } catch {
      setHolders('failed');
    }
  };
  return (
    <li class="volume-row" data-testid="mounted-volume">
      <div>
        <strong><DiskName text={volume.name} /></strong>
        {volume.is_boot && <span class="muted"> · {t('monitor.startupDisk', 'Startup disk')}</span>}
      </div>
      {usage && usage.total > 0 ? (
        <>
          <DonutChart
            slices={[
              { label: t('health.available', 'Available'), value: usage.finder_available, tone: 'green' },
              { label: t('health.used', 'Used'), value: Math.max(0, usage.total - usage.finder_available), tone: 'blue' },
            ]}
            centre={`${formatNumber((usage.finder_available / usage.total) * 100, 0)}%`}
            caption={t('health.availableLabel', 'available')}
          />
          <span class="muted">
            {t('monitor.availableValue', 'Available: {{value}}', { value: formatBytes(usage.finder_available) })} ·{' '}
            {t('monitor.capacityValue', '{{value}} capacity', { value: formatBytes(usage.total) })}
          </span>
        </>
      ) : (
        <span class="muted">{t('monitor.capacityUnavailable', 'Capacity unavailable')}</span>
      )}
      {!volume.is_boot && (
        <div>
          <button type="button" class="btn small" disabled={holders === 'checking'} onClick={() => void check()}>
            {holders === 'checking' ? t('health.checking', 'Checking…') : t('monitor.checkDriveUse', 'Check what’s using this drive')}
          </button>
          {holders === 'failed' && <p class="muted">{t('monitor.driveUseFailed', 'Couldn’t check drive use.')}</p>}
          {Array.isArray(holders) && holders.length === 0 && <p class="muted">{t('monitor.noDriveUse', 'No processes reported using this drive.')}</p>}
          {Array.isArray(holders) && holders.length > 0 && (
            <ul class="ranked-list" aria-label={t('monitor.driveUsers', 'Processes using this drive')}>
              {holders.map((h) => (
                <li key={h.pid}><span class="ranked-name"><DiskName text={h.name} /></span><span class="muted">{t('monitor.pid', 'PID {{pid}}', { pid: h.pid })}</span></li>
              ))}
            </ul>
          )}
        </div>
      )}
    </li>
  );
}

export function MountedStorageCard({ volumes }: { volumes: readonly VolumeInfo[] }) {
  return (
    <section class="monitor-card" data-testid="mounted-storage">
      <h2>{t('monitor.mountedStorage', 'Mounted Storage')}</h2>
      {volumes.length === 0 ? (
        <p class="muted">{t('monitor.noVolumes', 'No local volumes reported.')}</p>
      ) : (
        <ul class="volume-list">{volumes.map((v) => <VolumeRow key={v.path} volume={v} />)}</ul>
      )}
    </section>
  );
}
