// The panel beside the dashboard while the pointer rests on a live card.

import { useEffect, useState } from 'preact/hooks';
import { getPublicIp, getTopApps, getTopNetworkApps, listSleepBlockers } from '../shared/commands/wrappers';
import { formatBytes, formatNumber, formatPercent } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { AppRows, CoreLoadBars, quitApp, Row, type ShowStatus } from './healthParts';
import {
  type AppUsage, type Connectivity, type DetailKind, type HealthSummary, isNumber, POLL_MS, rateText, type Sensors,
  type Snapshot, thermalLabel,
} from './healthModel';
import { DiskName, nameTip } from '../shared/names/diskNames';

interface TopApps {
  by_cpu: AppUsage[];
  by_memory: AppUsage[];
}
interface NetworkApp {
  name: string;
  down_bps: number;
  up_bps: number;
}
interface SleepBlocker {
  pid: number;
  name: string;
  system: boolean;
  display: boolean;
}

const TOP_LIMIT = 3;
const dash = '—';
const percentText = (value: number | null | undefined) => (isNumber(value) ? `${Math.round(value)}%` : dash);

// Asks `load` now and again 4 s after each answer, until the detail changes.
function useRepeating<T>(active: boolean, load: () => Promise<T>): [T | null, () => void] {
  const [value, setValue] = useState<T | null>(null);
  const [round, setRound] = useState(0);
  useEffect(() => {
    if (!active) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const tick = () => {
      load()
        .then((answer) => live && setValue(answer))
        .catch(() => {})
        .finally(() => {
          if (live) timer = setTimeout(tick, POLL_MS);
        });
    };
    tick();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [active, round]);
  return [value, () => setRound((r) => r + 1)];
}

interface PanelProps {
  which: DetailKind;
  summary: HealthSummary | null;
  snapshot: Snapshot | null;
  sensors: Sensors | null;
  connectivity: Connectivity | null;
  show: ShowStatus;
}

export function DetailPanel({ which, summary, snapshot, sensors, connectivity, show }: PanelProps) {
  const [topApps, refreshApps] = useRepeating<TopApps>(which === 'cpu' || which === 'memory',
    () => getTopApps(TOP_LIMIT) as Promise<TopApps>);
  const [netApps] = useRepeating<NetworkApp[]>(which === 'network', () => getTopNetworkApps(TOP_LIMIT) as Promise<NetworkApp[]>);
  const [blockers, setBlockers] = useState<SleepBlocker[] | null>(null);
  const [publicIp, setPublicIp] = useState<{ state: 'idle' | 'loading' | 'error'; address: string | null }>({ state: 'idle', address: null });
  useEffect(() => {
    if (which !== 'battery') return;
    let live = true;
    listSleepBlockers().then((list) => live && setBlockers(list as SleepBlocker[])).catch(() => {});
    return () => {
      live = false;
    };
  }, [which]);
  const quit = (app: AppUsage) => void quitApp(app, show, refreshApps);
  const titles: Record<DetailKind, string> = {
    disk: t('health.disk', 'Disk'),
    memory: t('health.memory', 'Memory'),
    battery: t('health.battery', 'Battery'),
    cpu: t('health.cpu', 'CPU'),
    network: t('health.network', 'Network'),
  };
  const title = titles[which];
  const lookUp = () => {
    setPublicIp({ state: 'loading', address: null });
    getPublicIp()
      .then((address) => setPublicIp({ state: 'idle', address: String(address) }))
      .catch(() => setPublicIp({ state: 'error', address: null }));
  };

  const body = (() => {
    const s = snapshot;
    switch (which) {
    case 'disk': {
      const total = summary?.disk_total;
      const available = summary?.disk_available;
      const used = isNumber(total) && isNumber(available) ? Math.max(0, total - available) : null;
      const io = s?.disk_io;
      return (
        <>
          <Row label={t('health.available', 'Available')}>{isNumber(available) ? formatBytes(available) : dash}</Row>
          <Row label={t('health.used', 'Used')}>{isNumber(used) ? formatBytes(used) : dash}</Row>
          <Row label={t('health.total', 'Total')}>{isNumber(total) ? formatBytes(total) : dash}</Row>
          <Row label={t('health.read', 'Read')}>{io?.available ? rateText(io.read_bps) : dash}</Row>
          <Row label={t('health.write', 'Write')}>{io?.available ? rateText(io.write_bps) : dash}</Row>
        </>
      );
    }
    case 'memory': {
      const m = s?.memory;
      return (
        <>
          <Row label={t('health.used', 'Used')}>{m ? `${formatBytes(m.used)} (${percentText(m.used_percent)})` : dash}</Row>
          <Row label={t('health.total', 'Total')}>{m ? formatBytes(m.total) : dash}</Row>
          <Row label={t('health.app', 'App')}>{m ? formatBytes(m.app) : dash}</Row>
          <Row label={t('health.wired', 'Wired')}>{m ? formatBytes(m.wired) : dash}</Row>
          <Row label={t('health.compressed', 'Compressed')}>{m ? formatBytes(m.compressed) : dash}</Row>
          <Row label={t('health.free', 'Free')}>{m ? formatBytes(m.free) : dash}</Row>
          <h4>{t('health.topApps', 'Top apps')}</h4>
          <AppRows apps={topApps?.by_memory ?? null} value={(app) => formatBytes(app.memory)} onQuit={quit} />
        </>
      );
    }
    case 'battery': {
      const p = s?.power;
      if (!p?.has_battery) return <div class="muted">{t('health.noBatteryDetected', 'No battery detected.')}</div>;
      return (
        <>
          <Row label={t('health.charge', 'Charge')}>{`${p.percent}%`}</Row>
          <Row label={t('health.status', 'Status')}>{p.summary || p.state || dash}</Row>
          <Row label={t('health.source', 'Source')}>{p.source || dash}</Row>
          {isNumber(p.watts) && (
            <Row label={p.watts >= 0 ? t('health.drawing', 'Drawing') : t('health.charging', 'Charging')}>
              {`${formatNumber(Math.abs(p.watts), 1)} W`}
            </Row>
          )}
          <Row label={t('health.chargeCycles', 'Charge cycles')}>{isNumber(p.cycle_count) ? formatNumber(p.cycle_count) : dash}</Row>
          <Row label={t('health.health', 'Health')}>{isNumber(p.health_percent) ? `${p.health_percent}%` : dash}</Row>
          <h4>{t('monitor.sleepBlockers', 'Sleep Blockers')}</h4>
          {blockers === null ? (
            <div class="muted">{t('health.unavailable', 'Unavailable')}</div>
          ) : blockers.length === 0 ? (
            <div class="muted">{t('monitor.noSleepBlockers', 'No apps reported blocking sleep.')}</div>
          ) : (
            blockers.map((b) => (
              <Row key={b.pid} label={b.name}>
                {[b.system && t('monitor.systemSleep', 'System sleep'), b.display && t('monitor.displaySleep', 'Display sleep')]
                  .filter(Boolean).join(' · ')}
              </Row>
            ))
          )}
        </>
      );
    }
    case 'cpu':
      return (
        <>
          <Row label={t('health.load', 'Load')}>{percentText(s?.cpu.total)}</Row>
          <Row label={t('health.user', 'User')}>{percentText(s?.cpu.user)}</Row>
          <Row label={t('health.system', 'System')}>{percentText(s?.cpu.system)}</Row>
          <Row label={t('health.gpu', 'GPU')}>{percentText(s?.gpu)}</Row>
          <Row label={t('health.cores', 'Cores')}>{s ? formatNumber(s.cores) : dash}</Row>
          <CoreLoadBars loads={s?.core_loads ?? []} />
          <Row label={t('health.thermal', 'Thermal')}>{summary ? thermalLabel(summary.thermal) : dash}</Row>
          {isNumber(sensors?.cpu_temp_c) && <Row label={t('health.temperature', 'Temperature')}>{`${Math.round(sensors!.cpu_temp_c!)}°C`}</Row>}
          <h4>{t('health.topApps', 'Top apps')}</h4>
          <AppRows apps={topApps?.by_cpu ?? null} value={(app) => formatPercent(app.cpu)} onQuit={quit} />
        </>
      );
    case 'network': {
      const n = s?.network;
      const wifi = connectivity?.wifi;
      return (
        <>
          <Row label={t('health.upload', 'Upload')}>{n?.available ? rateText(n.upload_bps) : dash}</Row>
          <Row label={t('health.download', 'Download')}>{n?.available ? rateText(n.download_bps) : dash}</Row>
          {wifi?.connected && (
            <Row label={t('health.wifi', 'Wi-Fi')}>
              {(wifi.ssid || t('health.connected', 'Connected')) + (isNumber(wifi.rssi) ? ` · ${wifi.rssi} dBm` : '')}
            </Row>
          )}
          <Row label={t('health.publicIp', 'Public IP')}>
            {publicIp.address ?? (
              <button type="button" class="link-button" disabled={publicIp.state === 'loading'} onClick={lookUp}>
                {publicIp.state === 'loading' ? t('health.lookingUp', 'Looking up…')
                  : publicIp.state === 'error' ? t('health.retry', 'Retry') : t('health.show', 'Show')}
              </button>
            )}
          </Row>
          <h4>{t('health.topApps', 'Top apps')}</h4>
          {netApps === null ? (
            <div class="muted">{t('health.measuring', 'Measuring…')}</div>
          ) : netApps.length === 0 ? (
            <div class="muted">{t('health.noNetworkActivity', 'No network activity.')}</div>
          ) : (
            <ul class="app-rows">
              {netApps.map((app) => (
                <li key={app.name}>
                  <span class="app-name" title={nameTip(app.name)}><DiskName text={app.name} /></span>
                  <span class="app-value">{`↓ ${rateText(app.down_bps)} · ↑ ${rateText(app.up_bps)}`}</span>
                </li>
              ))}
            </ul>
          )}
        </>
      );
    }
    }
  })();

  return (
    <aside class="detail-panel" aria-label={t('health.detailsAria', '{{title}} details', { title })}>
      <h3>{title}</h3>
      {body}
    </aside>
  );
}
