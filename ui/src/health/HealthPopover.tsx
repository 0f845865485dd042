// The menu-bar popover: a compact health dashboard whose live cards open a detail panel beside it.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  ejectVolume, getCleanupSchedule, getConnectivity, getHealthSummary, getSensors, getSystemSnapshot, listVolumeHolders,
  listVolumes, openMainView, popoverExpand, showMainWindow,
} from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Icon, type IconName } from '../shared/theme/icons';
import { DetailPanel } from './DetailPanel';
import { AutoCleanRow, QuickActions, SignalBars, StatusLine, useStatus } from './healthParts';
import {
  type CleanupSchedule, CONNECTIVITY_POLL_MS, connectedDevices, type Connectivity, DETAIL_CLOSE_MS, type DetailKind,
  deviceBatteryTone, externalVolumes, type HealthSummary, isNumber, POLL_MS, pressureLabel, rateText, type Sensors,
  type Snapshot, temperatureTone, thermalLabel, verdictLabel, type Volume,
} from './healthModel';
import { DiskName, nameTip } from '../shared/names/diskNames';
import { wireDisplayText } from '../shared/names/wireNames';

const dash = '—';

// Runs `run` now, every `periodMs` and whenever the page becomes visible, never while hidden.
function usePoll(run: () => void, periodMs: number) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    const tick = () => {
      if (document.visibilityState !== 'hidden') latest.current();
    };
    tick();
    const timer = setInterval(tick, periodMs);
    document.addEventListener('visibilitychange', tick);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', tick);
    };
  }, [periodMs]);
}

interface CardProps {
  icon: IconName;
  title: string;
  detail?: DetailKind;
  view?: string;
  link?: string;
  children: ComponentChildren;
  hover: (detail: DetailKind | null) => void;
}

function Card({ icon, title, detail, view, link, children, hover }: CardProps) {
  const live = detail !== undefined;
  const open = () => view && void openMainView(view).catch(() => {});
  return (
    <div class={`health-card ${view ? 'clickable' : ''}`} tabIndex={live || view ? 0 : undefined}
      onClick={open} onKeyDown={(e) => e.key === 'Enter' && open()}
      onMouseEnter={() => live && hover(detail)} onMouseLeave={() => live && hover(null)}
      onFocus={() => live && hover(detail)} onBlur={() => live && hover(null)}>
      <div class="card-head">
        <Icon name={icon} size={14} />
        <span>{title}</span>
      </div>
      {children}
      {link && <span class="card-link">{link}</span>}
    </div>
  );
}

export function HealthPopover() {
  const [summary, setSummary] = useState<HealthSummary | null>(null);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [sensors, setSensors] = useState<Sensors | null>(null);
  const [devices, setDevices] = useState<Volume[]>([]);
  const [connectivity, setConnectivity] = useState<Connectivity | null>(null);
  const [detail, setDetail] = useState<DetailKind | null>(null);
  const [side, setSide] = useState<'left' | 'right'>('left');
  const [schedule, setSchedule] = useState<CleanupSchedule | null>(null);
  const [ejectError, setEjectError] = useState<string | null>(null);
  const [holderNames, setHolderNames] = useState<string[]>([]);
  const [status, show] = useStatus();
  const inFlight = useRef(false);
  const expanded = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout>>();

  usePoll(() => {
    if (inFlight.current) return;
    inFlight.current = true;
    // The summary comes from the health reader, which a machine may lack; the figures of the
    // snapshot and the volumes still show without it.
    Promise.all([
      getHealthSummary().catch(() => null),
      getSystemSnapshot(),
      listVolumes(),
      getSensors().catch(() => null),
    ])
      .then(([nextSummary, nextSnapshot, volumes, nextSensors]) => {
        if (nextSummary) setSummary(nextSummary as HealthSummary);
        setSnapshot(nextSnapshot as Snapshot);
        setDevices(externalVolumes(volumes as Volume[]));
        setSensors(nextSensors as Sensors | null);
      })
      .catch(() => {})
      .finally(() => {
        inFlight.current = false;
      });
  }, POLL_MS);
  usePoll(() => {
    getConnectivity().then((c) => setConnectivity(c as Connectivity)).catch(() => {});
  }, CONNECTIVITY_POLL_MS);
  useEffect(() => {
    getCleanupSchedule().then((s) => setSchedule((s as CleanupSchedule | null) ?? null)).catch(() => {});
    return () => clearTimeout(closeTimer.current);
  }, []);

  const hover = (next: DetailKind | null) => {
    clearTimeout(closeTimer.current);
    if (next === null) {
      closeTimer.current = setTimeout(() => {
        setDetail(null);
        if (expanded.current) {
          expanded.current = false;
          popoverExpand(false).catch(() => {});
        }
      }, DETAIL_CLOSE_MS);
      return;
    }
    setDetail(next);
    if (!expanded.current) {
      expanded.current = true;
      popoverExpand(true).then((answer) => setSide(answer === 'right' ? 'right' : 'left')).catch(() => {});
    }
  };

  const eject = async (path: string) => {
    setEjectError(null);
    setHolderNames([]);
    try {
      await ejectVolume(path);
      setDevices((list) => list.filter((v) => v.path !== path));
    } catch (error) {
      setEjectError(failureText(error));
      listVolumeHolders(path)
        .then((holders) => setHolderNames([...new Set((holders as { name: string }[]).map((h) => h.name))]))
        .catch(() => {});
    }
  };

  const s = snapshot;
  const { shown: shownDevices, more } = connectedDevices(devices, connectivity);
  const temp = sensors?.cpu_temp_c;
  const wifi = connectivity?.wifi;

  const dashboard = (
    <main class="health-dashboard" aria-busy={summary === null}>
      <header class="health-header">
        <Icon name="activity" size={18} />
        <div class="health-title">
          <h1>{t('health.panelTitle', 'Mac Health')}</h1>
          {s?.chip && <span class="muted">{s.chip}</span>}
        </div>
        <span class={`verdict ${summary ? `verdict-${summary.verdict}` : ''}`}>
          {summary ? verdictLabel(summary.verdict) : t('health.checking', 'Checking…')}
        </span>
      </header>
      {summary && summary.reasons.length > 0 && (
        <ul class="health-reasons">{summary.reasons.map((reason) => <li key={reason}>{reason}</li>)}</ul>
      )}
      <div class="health-grid">
        <Card icon="drive" title={t('health.disk', 'Disk')} detail="disk" view="junk" link={t('health.freeUp', 'Free Up')} hover={hover}>
          <strong class="card-value">{isNumber(summary?.disk_available) ? formatBytes(summary!.disk_available) : dash}</strong>
          <span class="muted">{t('health.available', 'Available')}</span>
        </Card>
        <Card icon="memory" title={t('health.memory', 'Memory')} detail="memory" view="smartcare" link={t('health.freeUp', 'Free Up')} hover={hover}>
          <strong class="card-value">{isNumber(s?.memory.used_percent) ? `${Math.round(s!.memory.used_percent!)}%` : dash}</strong>
          <span class="muted">{t('health.pressureLabel', 'Pressure: {{value}}', { value: summary ? pressureLabel(summary.pressure) : dash })}</span>
        </Card>
        <Card icon="power" title={t('health.battery', 'Battery')} detail="battery" view="monitor" hover={hover}>
          <strong class="card-value">
            {!s ? dash : s.power.has_battery ? `${s.power.percent}%` : t('health.noBattery', 'No battery')}
          </strong>
          {s?.power.has_battery && <span class="muted">{s.power.summary || s.power.state}</span>}
        </Card>
        <Card icon="cpu" title={t('health.cpu', 'CPU')} detail="cpu" view="monitor" hover={hover}>
          <strong class="card-value">{isNumber(s?.cpu.total) ? `${Math.round(s!.cpu.total!)}%` : dash}</strong>
          <span class="muted">{t('health.loadLabel', 'Load · {{value}}', { value: summary ? thermalLabel(summary.thermal) : dash })}</span>
          {isNumber(s?.gpu) && <span class="muted">{t('health.gpuPct', 'GPU {{pct}}%', { pct: Math.round(s!.gpu!) })}</span>}
        </Card>
        <Card icon="network" title={t('health.network', 'Network')} detail="network" view="monitor" hover={hover}>
          {s && s.network.available ? (
            <>
              <strong class="card-value small">{`↑ ${rateText(s.network.upload_bps)}`}</strong>
              <strong class="card-value small">{`↓ ${rateText(s.network.download_bps)}`}</strong>
            </>
          ) : (
            <strong class="card-value">{dash}</strong>
          )}
        </Card>
        <Card icon="globe" title={t('health.wifi', 'Wi-Fi')} hover={hover}>
          {!connectivity ? (
            <strong class="card-value">{dash}</strong>
          ) : wifi?.connected ? (
            <>
              <strong class="card-value small">{wifi.ssid || t('health.connected', 'Connected')}</strong>
              <span class="muted">
                <SignalBars bars={wifi.bars} /> {isNumber(wifi.rssi) ? `${wifi.rssi} dBm` : wifi.phy_mode ?? ''}
              </span>
            </>
          ) : (
            <strong class="card-value small">{t('health.notConnected', 'Not connected')}</strong>
          )}
        </Card>
        <Card icon="gauge" title={t('health.temperature', 'Temperature')} hover={hover}>
          <strong class={`card-value ${isNumber(temp) ? `tone-${temperatureTone(temp)}` : ''}`}>
            {isNumber(temp) ? `${Math.round(temp)}°C` : sensors ? t('health.unavailable', 'Unavailable') : dash}
          </strong>
          <span class="muted">
            {!sensors ? '' : sensors.fans_rpm.length > 0
              ? t('health.fanRpm', 'Fan {{rpm}} RPM', { rpm: sensors.fans_rpm.map((rpm) => formatNumber(rpm)).join(' / ') })
              : t('health.fanNotReported', 'Fan speed unavailable')}
          </span>
        </Card>
        <Card icon="drive" title={t('health.connectedDevices', 'Connected Devices')} hover={hover}>
          {shownDevices.length === 0 ? (
            <span class="muted">{t('health.none', 'None')}</span>
          ) : (
            <ul class="device-list">
              {shownDevices.map((device) => device.kind === 'volume' ? (
                <li key={device.path} title={nameTip(device.path)}>
                  <span><DiskName text={device.name} /></span>
                  <button type="button" class="eject" aria-label={t('health.ejectAria', 'Eject {{name}}', { name: wireDisplayText(device.name) })}
                    onClick={(e) => { e.stopPropagation(); void eject(device.path); }}>⏏</button>
                </li>
              ) : (
                <li key={`bt-${device.name}`}>
                  <span><DiskName text={device.name} /></span>
                  {isNumber(device.battery) && <span class={`tone-${deviceBatteryTone(device.battery)}`}>{`${device.battery}%`}</span>}
                </li>
              ))}
            </ul>
          )}
          {more > 0 && <span class="muted">{t('health.moreDevices', '{{count}} more devices…', { count: more })}</span>}
          {ejectError && <span class="tone-bad" role="status">{ejectError}</span>}
          {holderNames.length > 0 && <span class="muted">{t('health.driveInUseBy', 'In use by {{names}}', { names: holderNames.join(', ') })}</span>}
        </Card>
      </div>
      {s && (
        <section class="disk-activity">
          <h2>{t('health.diskActivity', 'Disk activity')}</h2>
          <span>{t('health.read', 'Read')} {s.disk_io.available ? rateText(s.disk_io.read_bps) : dash}</span>
          <span>{t('health.write', 'Write')} {s.disk_io.available ? rateText(s.disk_io.write_bps) : dash}</span>
        </section>
      )}
      <QuickActions show={show} />
      <StatusLine status={status} />
      <AutoCleanRow schedule={schedule} onSaved={setSchedule} show={show} />
      {summary?.recommendation && (
        <section class="recommendation">
          <h2>{t('health.todaysRecommendation', 'Today’s Recommendation')}</h2>
          <div class="recommendation-card">
            <strong>{summary.recommendation.title}</strong>
            <p>{summary.recommendation.detail}</p>
            {summary.recommendation.action_label && summary.recommendation.view && (
              <button type="button" class="health-button"
                onClick={() => void openMainView(summary.recommendation!.view!).catch(() => {})}>
                {summary.recommendation.action_label}
              </button>
            )}
          </div>
        </section>
      )}
      <footer class="health-footer">
        <button type="button" class="health-button" onClick={() => void openMainView('monitor').catch(() => {})}>
          {t('monitor.title', 'System Monitor')}
        </button>
        <button type="button" class="health-button primary" onClick={() => void showMainWindow().catch(() => {})}>
          {t('health.openBrisklane', 'Open Brisklane')}
        </button>
      </footer>
    </main>
  );

  const panel = detail && (
    <div onMouseEnter={() => hover(detail)} onMouseLeave={() => hover(null)}>
      <DetailPanel which={detail} summary={summary} snapshot={snapshot} sensors={sensors} connectivity={connectivity} show={show} />
    </div>
  );
  return (
    <div class="health-page">
      {side === 'left' && panel}
      {dashboard}
      {side === 'right' && panel}
    </div>
  );
}
