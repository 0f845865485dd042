// The System Monitor: live readings of this machine while the view is shown. The shell unmounts
// the view when another one is current, so every loop here stops with it and each visit starts
// with empty trends.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  getAudioOutput,
  getConnectivity,
  getHardwareHealth,
  getSensors,
  getSystemSnapshot,
  getTopApps,
  listSleepBlockers,
  listVolumes,
  saveTextFile,
} from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes, formatBytesBinary, formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { PageHeader } from '../shared/blocks/PageHeader';
import { safeLocalStorage } from '../shared/storage';
import { readVolumes, type VolumeInfo } from '../main/volumes';
import { AppActivityPanel } from './AppActivityPanel';
import { DeveloperServicesPanel } from './DeveloperServicesPanel';
import { DonutChart, HealthCards, type LegendEntry, PlotLegend, RankedList, ReadingCard, type Slice, SleepBlockersCard, Sparkline, Stat, unavailable } from './monitorCards';
import {
  type AppUsage,
  emptyTrends,
  exportFileName,
  extendTrends,
  formatRate,
  type HardwareHealth,
  MAX_EXPORT_SAMPLES,
  type MonitorSample,
  monitorSample,
  type MonitorSnapshot,
  pushTrend,
  REFRESH_CHOICES,
  refreshSeconds,
  samplesCsv,
  type SensorsReading,
  type SleepBlocker,
  storeRefreshSeconds,
  type Trends,
  unknownHardware,
  uptimeText,
} from './monitorModel';
import { startSideLoop, startSnapshotLoop } from './polling';
import { UsageHistoryCard } from './UsageHistoryCard';
import { MountedStorageCard } from './MountedStorageCard';
import { StorageChangesCard } from './StorageChangesCard';
import { DiskName } from '../shared/names/diskNames';
import './monitor.css';

export const SECTIONS = ['overview', 'cpu', 'memory', 'disk', 'network', 'gpu', 'neural', 'battery', 'fans', 'sound', 'connections', 'developer', 'history'] as const;
export type Section = (typeof SECTIONS)[number];

const sectionLabel = (s: Section): string =>
  ({
    overview: t('monitor.overview', 'Overview'),
    cpu: t('health.cpu', 'CPU'),
    memory: t('health.memory', 'Memory'),
    disk: t('health.disk', 'Disk'),
    network: t('health.network', 'Network'),
    gpu: t('health.gpu', 'GPU'),
    neural: t('monitor.neural', 'Neural Engine'),
    battery: t('health.battery', 'Battery'),
    fans: t('monitor.fans', 'Fans'),
    sound: t('monitor.sound', 'Sound'),
    connections: t('monitor.connections', 'Connections'),
    developer: t('monitor.developer', 'Developer'),
    history: t('monitor.usageHistory', 'Usage History'),
  })[s];

const SIDE_PAUSE_MS = 15_000;
const AUDIO_POLL_MS = 500;

interface Connectivity {
  wifi: { connected: boolean; ssid: string | null; rssi: number | null; phy_mode: string | null } | null;
  bluetooth: { name: string; battery_percent: number | null }[] | null;
}

interface SideReadings {
  sensors: SensorsReading | null;
  connectivity: Connectivity | null;
  volumes: VolumeInfo[];
  blockers: SleepBlocker[] | null;
  apps: { by_memory: AppUsage[] } | null;
  temperature: number[];
  speed: number[];
}

const noSide = (): SideReadings => ({ sensors: null, connectivity: null, volumes: [], blockers: null, apps: null, temperature: [], speed: [] });

const percent = (value: number | null | undefined, decimals = 0) =>
  typeof value === 'number' && Number.isFinite(value) ? `${formatNumber(value, decimals)}%` : unavailable();
const mean = (values: readonly number[]) => (values.length > 0 ? values.reduce((a, b) => a + b, 0) / values.length : null);

function useSideReadings(): SideReadings {
  const [side, setSide] = useState<SideReadings>(noSide);
  useEffect(
    () =>
      startSideLoop(async () => {
        const keep = <T,>(promise: Promise<unknown>, apply: (value: T) => void) =>
          promise.then((value) => apply(value as T)).catch(() => {});
        await Promise.all([
          keep<SensorsReading>(getSensors(), (sensors) =>
            setSide((s) => ({
              ...s,
              sensors,
              temperature: sensors.cpu_temp_c === null ? s.temperature : pushTrend(s.temperature, sensors.cpu_temp_c),
              speed: sensors.fans_rpm.length === 0 ? s.speed : pushTrend(s.speed, Math.max(...sensors.fans_rpm)),
            })),
          ),
          keep<Connectivity>(getConnectivity(), (connectivity) => setSide((s) => ({ ...s, connectivity }))),
          keep<unknown>(listVolumes(), (reply) => setSide((s) => ({ ...s, volumes: readVolumes(reply).filter((v) => !v.is_network) })),),
          keep<SleepBlocker[]>(listSleepBlockers(), (blockers) => setSide((s) => ({ ...s, blockers }))),
          keep<{ by_memory: AppUsage[] }>(getTopApps(5), (apps) => setSide((s) => ({ ...s, apps }))),
        ]);
      }, SIDE_PAUSE_MS),
    [],
  );
  return side;
}

interface Live {
  snapshot: MonitorSnapshot | null;
  error: string | null;
  trends: Trends;
  samples: MonitorSample[];
}

function useSnapshots(seconds: number): Live {
  const [live, setLive] = useState<Live>({ snapshot: null, error: null, trends: emptyTrends(), samples: [] });
  useEffect(
    () =>
      startSnapshotLoop(async () => {
        try {
          const snapshot = (await getSystemSnapshot()) as MonitorSnapshot;
          const sample = monitorSample(snapshot, new Date());
          setLive((l) => ({ snapshot, error: null, trends: extendTrends(l.trends, snapshot), samples: [...l.samples, sample].slice(-MAX_EXPORT_SAMPLES) }));
        } catch (failure) {
          setLive((l) => ({ ...l, error: failureText(failure) }));
        }
      }, seconds * 1000),
    [seconds],
  );
  return live;
}

function memorySlices(m: MonitorSnapshot['memory']): Slice[] {
  const slices: Slice[] = [
    { label: t('monitor.memApp', 'App'), value: m.app, tone: 'blue' },
    { label: t('monitor.memWired', 'Wired'), value: m.wired, tone: 'orange' },
    { label: t('monitor.memCompressed', 'Compressed'), value: m.compressed, tone: 'purple' },
    { label: t('monitor.memCached', 'Cached'), value: m.cached, tone: 'teal' },
    { label: t('monitor.memFree', 'Free'), value: m.free, tone: 'green' },
  ];
  const rest = m.total - slices.reduce((sum, s) => sum + s.value, 0);
  if (rest > 0) slices.push({ label: t('monitor.memOther', 'Other'), value: rest, tone: 'grey' });
  return slices;
}

interface Props {
  onNavigate: (view: string) => void;
  onScanMac: () => void;
  onOpenInDiskMap: (path: string) => void;
}

export function SystemMonitorView({ onNavigate, onScanMac, onOpenInDiskMap }: Props) {
  const storage = safeLocalStorage();
  const [seconds, setSeconds] = useState(() => refreshSeconds(storage));
  const [section, setSection] = useState<Section>('overview');
  const [health, setHealth] = useState<HardwareHealth | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);
  const live = useSnapshots(seconds);
  const side = useSideReadings();
  const top = useRef<HTMLDivElement>(null);
  const region = useRef<HTMLDivElement>(null);
  const focusRegion = useRef(false);

  useEffect(() => {
    getHardwareHealth()
      .then((reply) => setHealth(reply as HardwareHealth))
      .catch(() => setHealth(unknownHardware()));
  }, []);

  // A card's header button also moves the keyboard focus to the section it opened.
  const open = (next: Section, fromCard = false) => {
    setSection(next);
    focusRegion.current = fromCard;
    top.current?.scrollIntoView?.({ block: 'start' });
  };
  useEffect(() => {
    if (!focusRegion.current) return;
    focusRegion.current = false;
    region.current?.focus();
  }, [section]);
  const chooseRefresh = (value: number) => {
    storeRefreshSeconds(storage, value);
    setSeconds(value);
  };
  const exportSamples = async (format: 'csv' | 'json') => {
    setExportError(null);
    const contents = format === 'csv' ? samplesCsv(live.samples) : JSON.stringify({ samples: live.samples }, null, 2);
    try {
      await saveTextFile(exportFileName(new Date(), format), contents, format.toUpperCase(), [format]);
    } catch (failure) {
      setExportError(t('monitor.exportError', 'Could not export {{format}}: {{error}}', { format: format.toUpperCase(), error: failureText(failure) }));
    }
  };

  const s = live.snapshot;
  if (s === null)
    return (
      <div class="view monitor-view" data-testid="monitor-view">
        {live.error === null ? (
          <p class="muted monitor-loading" role="status">{t('common.loading', 'Loading…')}</p>
        ) : (
          <div class="empty-state" role="alert">
            <h2>{t('monitor.unavailableTitle', 'System Monitor unavailable')}</h2>
            <p class="muted">{live.error}</p>
          </div>
        )}
      </div>
    );

  const noSamples = live.samples.length === 0;
  return (
    <div class="view monitor-view" data-testid="monitor-view" ref={top}>
      <PageHeader
        title={t('monitor.title', 'System Monitor')}
        subtitle={`${s.chip} • ${t('monitor.cores', '{{count}} Cores', { count: s.cores })}`}
        actions={
          <>
            <SegmentedControl role="group" aria-label={t('monitor.refreshInterval', 'Live refresh interval')}>
              {REFRESH_CHOICES.map((value) => (
                <button key={value} type="button" aria-pressed={seconds === value} class={seconds === value ? 'active' : ''} onClick={() => chooseRefresh(value)}>
                  {t('monitor.refreshSeconds', '{{seconds}}s', { seconds: value })}
                </button>
              ))}
            </SegmentedControl>
            <button type="button" class="btn" disabled={noSamples} title={t('monitor.exportCsvTip', 'Export the samples recorded this visit to a CSV file')}
              onClick={() => void exportSamples('csv')}>
              {t('common.exportCsv', 'Export CSV')}
            </button>
            <button type="button" class="btn" disabled={noSamples} title={t('monitor.exportJsonTip', 'Export the samples recorded this visit to a JSON file')}
              onClick={() => void exportSamples('json')}>
              {t('monitor.exportJson', 'Export JSON')}
            </button>
          </>
        }
      />
      <div class="monitor-sections" role="tablist" aria-label={t('monitor.sections', 'System Monitor sections')}>
        {SECTIONS.map((id) => (
          <button key={id} type="button" role="tab" aria-selected={section === id} class={section === id ? 'active' : ''} onClick={() => open(id)}>
            {sectionLabel(id)}
          </button>
        ))}
      </div>
      {live.error !== null && <p class="banner banner-warning" role="status">{t('monitor.metricsStale', 'Metrics may be stale: {{error}}', { error: live.error })}</p>}
      {exportError !== null && <p class="banner banner-error" role="alert">{exportError}</p>}
      <div class="monitor-body" role="region" aria-label={sectionLabel(section)} tabIndex={-1} ref={region}>
        <SectionBody section={section} snapshot={s} trends={live.trends} side={side} health={health} open={(next) => open(next, true)} onNavigate={onNavigate}
          storageChanges={<StorageChangesCard onScanMac={onScanMac} onOpenInDiskMap={onOpenInDiskMap} />} />
      </div>
    </div>
  );
}

interface BodyProps {
  section: Section;
  snapshot: MonitorSnapshot;
  trends: Trends;
  side: SideReadings;
  health: HardwareHealth | null;
  open: (section: Section) => void;
  onNavigate: (view: string) => void;
  storageChanges: ComponentChildren;
}

const bootVolume = (volumes: readonly VolumeInfo[]) => volumes.find((v) => v.is_boot);

function diskRates(s: MonitorSnapshot): [string, string] {
  return s.disk_io.available ? [formatRate(s.disk_io.read_bps), formatRate(s.disk_io.write_bps)] : [unavailable(), unavailable()];
}

function OverviewCards({ snapshot: s, trends, side, health, open }: BodyProps) {
  const boot = bootVolume(side.volumes);
  const [read, write] = diskRates(s);
  const net = s.network.available;
  const battery = s.power.has_battery;
  const memoryPercent = Math.round(s.memory.used_percent ?? 0);
  return (
    <div class="reading-grid">
      <ReadingCard testId="reading-cpu" title={t('health.cpu', 'CPU')} onOpen={() => open('cpu')} value={percent(s.cpu.total)}
        context={t('monitor.cores', '{{count}} Cores', { count: s.cores })}
        stats={[[t('health.user', 'User'), percent(s.cpu.user)], [t('health.system', 'System'), percent(s.cpu.system)],
          [t('monitor.recentAverage', 'Recent average'), percent(mean(trends.cpu))]]}
        trend={trends.cpu} ceiling={100} />
      <ReadingCard testId="reading-memory" title={t('health.memory', 'Memory')} onOpen={() => open('memory')} value={formatBytesBinary(s.memory.used)}
        context={t('monitor.memoryOf', 'of {{total}} ({{percent}}%)', { total: formatBytesBinary(s.memory.total), percent: memoryPercent })}
        stats={memorySlices(s.memory).slice(0, 3).map((slice) => [slice.label, formatBytesBinary(slice.value)])}
        trend={trends.memory} ceiling={100} />
      <ReadingCard title={t('health.gpu', 'GPU')} onOpen={() => open('gpu')} value={percent(s.gpu)} context={s.chip}
        stats={[[t('health.memory', 'Memory'), s.gpu_memory === null ? unavailable() : formatBytesBinary(s.gpu_memory)],
          [t('monitor.recentAverage', 'Recent average'), percent(mean(trends.gpu))],
          [t('monitor.recentPeak', 'Recent peak'), percent(trends.gpu.length > 0 ? Math.max(...trends.gpu) : null)]]}
        trend={trends.gpu} ceiling={100} />
      <ReadingCard title={t('health.disk', 'Disk')} onOpen={() => open('disk')}
        value={boot?.usage ? formatBytes(boot.usage.finder_available) : unavailable()}
        context={boot?.usage ? t('monitor.availableOf', 'Available of {{total}}', { total: formatBytes(boot.usage.total) }) : t('monitor.startupDisk', 'Startup disk')}
        stats={[[t('health.read', 'Read'), read], [t('health.write', 'Write'), write]]} trend={trends.disk} />
      <ReadingCard title={t('health.network', 'Network')} onOpen={() => open('network')} value={net ? formatRate(s.network.download_bps) : unavailable()}
        context={t('health.download', 'Download')}
        stats={[[t('health.upload', 'Upload'), net ? formatRate(s.network.upload_bps) : unavailable()],
          [t('monitor.combinedRate', 'Combined rate'), net ? formatRate((s.network.download_bps ?? 0) + (s.network.upload_bps ?? 0)) : unavailable()]]}
        trend={trends.down.map((down, i) => down + (trends.up[i] ?? 0))} />
      <ReadingCard title={battery ? t('health.battery', 'Battery') : t('monitor.power', 'POWER')} onOpen={() => open('battery')}
        value={battery ? percent(s.power.percent) : s.power.source || unavailable()}
        context={s.power.summary || s.power.state || s.power.source || t('monitor.powerAdapter', 'Power Adapter')}
        stats={[[t('monitor.source', 'Source'), s.power.source || '—'],
          ...(battery
            ? ([[t('monitor.batteryPower', 'Battery power'), s.power.watts === null ? '—' : `${formatNumber(s.power.watts, 1)} W`],
              [t('monitor.maxCapacity', 'Maximum capacity'), percent(health?.battery?.max_capacity_percent)]] as [string, string][])
            : [])]}
        trend={trends.charge} ceiling={100} />
    </div>
  );
}

// The breakdown donuts: memory by type and by app, and on the overview the network's two
// directions as well.
function Breakdown({ snapshot: s, side, open, withNetwork }: BodyProps & { withNetwork: boolean }) {
  const apps = side.apps?.by_memory.slice(0, 5) ?? null;
  const net = s.network.available;
  const down = s.network.download_bps ?? 0;
  const up = s.network.upload_bps ?? 0;
  return (
    <div class="breakdown-grid">
      <section class="monitor-card">
        <button type="button" class="card-title-button" onClick={() => open('memory')}>{t('monitor.memoryByType', 'Memory by Type')}</button>
        <DonutChart slices={memorySlices(s.memory)} centre={`${Math.round(s.memory.used_percent ?? 0)}%`} caption={t('monitor.inUse', 'in use')} />
      </section>
      <section class="monitor-card">
        <button type="button" class="card-title-button" onClick={() => open('memory')}>{t('monitor.memoryByApp', 'Memory by App')}</button>
        <DonutChart
          slices={(apps ?? []).map((a, i) => ({ label: a.name, value: a.memory, tone: ['blue', 'orange', 'purple', 'teal', 'green'][i] }))}
          centre={apps ? formatBytesBinary(apps.reduce((sum, a) => sum + a.memory, 0)) : unavailable()}
          caption={apps ? t('monitor.topByRss', 'top {{count}} by RSS', { count: apps.length }) : ''}
        />
      </section>
      {withNetwork && (
        <section class="monitor-card" data-testid="network-traffic">
          <button type="button" class="card-title-button" onClick={() => open('network')}>{t('monitor.networkTraffic', 'Network Traffic')}</button>
          <DonutChart
            slices={net ? [{ label: t('health.download', 'Download'), value: down, tone: 'blue' }, { label: t('health.upload', 'Upload'), value: up, tone: 'orange' }] : []}
            centre={net ? formatRate(down + up) : unavailable()}
            caption={t('monitor.combinedRate', 'Combined rate')}
            format={formatRate}
          />
        </section>
      )}
    </div>
  );
}

function SystemCard({ snapshot: s }: { snapshot: MonitorSnapshot }) {
  return (
    <section class="monitor-card" data-testid="system-card">
      <h2>{t('health.system', 'System')}</h2>
      <Stat label={t('monitor.uptime', 'Uptime')} value={uptimeText(s.system.uptime_secs)} />
      <Stat label={t('monitor.thermalState', 'THERMAL STATE')} value={s.system.thermal || unavailable()} />
      <Stat label={t('monitor.loadAverage', 'LOAD AVERAGE')} value={s.system.load_avg.map((v) => formatNumber(v, 2)).join('  ')} />
    </section>
  );
}

function ThermalsCard({ sensors, open }: { sensors: SensorsReading | null; open: (s: Section) => void }) {
  const fans = sensors === null ? unavailable() : sensors.fans_rpm.length > 0 ? `${sensors.fans_rpm.map((r) => formatNumber(r, 0)).join(' / ')} RPM`
    : sensors.fan_count === 0 ? t('monitor.noFans', 'No fans') : unavailable();
  const cpu = sensors?.cpu_temp_c ?? null;
  return (
    <section class="monitor-card">
      <button type="button" class="card-title-button" onClick={() => open('fans')}>{t('monitor.thermals', 'Thermals')}</button>
      <strong class="reading-value">{cpu === null ? '—' : `${formatNumber(cpu, 0)}°C`}</strong>
      <span class="muted">{cpu === null ? t('monitor.cpuTempUnavailable', 'CPU temperature unavailable') : t('monitor.cpuTemperature', 'CPU temperature')}</span>
      <Stat label={t('monitor.gpuTemperature', 'GPU temperature')} value={sensors?.gpu_temp_c == null ? '—' : `${formatNumber(sensors.gpu_temp_c, 0)}°C`} />
      <Stat label={t('monitor.fanSpeed', 'Fan speed')} value={fans} />
    </section>
  );
}

function ConnectionsCard({ connectivity }: { connectivity: Connectivity | null }) {
  const wifi = connectivity?.wifi;
  const state = connectivity === null || wifi === undefined || wifi === null ? unavailable()
    : wifi.connected ? wifi.ssid || t('health.connected', 'Connected') : t('health.notConnected', 'Not connected');
  return (
    <section class="monitor-card" data-testid="connections">
      <h2>{t('monitor.connections', 'Connections')}</h2>
      <Stat label={t('health.wifi', 'Wi-Fi')} value={state} />
      <Stat label={t('monitor.signal', 'Signal')} value={wifi?.rssi == null ? '—' : `${formatNumber(wifi.rssi, 0)} dBm`} />
      <Stat label={t('monitor.wifiMode', 'Wi-Fi mode')} value={wifi?.phy_mode || '—'} />
    </section>
  );
}

function SoundCard() {
  const [volume, setVolume] = useState<{ muted: boolean; volume: number | null } | null | undefined>(undefined);
  const [trend, setTrend] = useState<number[]>([]);
  useEffect(() => {
    const timer = setInterval(() => {
      getAudioOutput()
        .then((reply) => {
          const v = reply as { muted: boolean; volume: number | null } | null;
          setVolume(v);
          if (v) setTrend((tr) => pushTrend(tr, v.muted ? 0 : (v.volume ?? 0)));
        })
        .catch(() => {});
    }, AUDIO_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  const value = !volume ? unavailable() : volume.muted ? t('monitor.muted', 'Muted') : volume.volume === null ? unavailable() : `${formatNumber(volume.volume, 0)}%`;
  return (
    <section class="monitor-card">
      <h2>{t('monitor.outputVolume', 'Output volume')}</h2>
      <strong class="reading-value">{value}</strong>
      <Sparkline values={trend} ceiling={100} label={t('monitor.outputVolume', 'Output volume')} />
    </section>
  );
}

function BluetoothCard({ connectivity }: { connectivity: Connectivity | null }) {
  const devices = connectivity?.bluetooth;
  return (
    <section class="monitor-card">
      <h2>{t('health.connectedDevices', 'Connected Devices')}</h2>
      {connectivity === null ? <p class="muted">{t('health.checking', 'Checking…')}</p>
        : !devices ? <p class="muted">{unavailable()}</p>
          : devices.length === 0 ? <p class="muted">{t('monitor.noDevices', 'No devices reported')}</p>
            : (
              <ul class="ranked-list">
                {devices.slice(0, 4).map((d) => (
                  <li key={d.name}>
                    <span class="ranked-name"><DiskName text={d.name} /></span>
                    <span class="muted">{d.battery_percent === null ? t('monitor.batteryNotReported', 'Battery level not reported') : t('monitor.batteryPercent', 'Battery {{percent}}', { percent: `${d.battery_percent}%` })}</span>
                  </li>
                ))}
              </ul>
            )}
    </section>
  );
}

interface HeroProps {
  title: string;
  value: string;
  context: string;
  stats: [string, string][];
  trend: readonly number[];
  ceiling?: number;
  legend?: readonly LegendEntry[]; // names the plot's lines: the trend's first, `compare`'s second
  compare?: readonly number[];
}

function Hero({ title, value, context, stats, trend, ceiling, legend, compare }: HeroProps) {
  return (
    <section class="monitor-card hero-card" data-testid="hero">
      <h2>{title}</h2>
      <strong class="reading-value hero-value">{value}</strong>
      <span class="muted">{context}</span>
      <div class="reading-stats">{stats.map(([label, stat]) => <Stat key={label} label={label} value={stat} />)}</div>
      {legend && <PlotLegend entries={legend} />}
      <Sparkline values={trend} compare={compare} width={480} height={96} ceiling={ceiling} label={title} />
      <footer class="muted small">{trend.length > 0 ? t('monitor.recentSamples', 'Recent samples') : t('monitor.noSamples', 'No samples available')} · {t('monitor.now', 'Now')}</footer>
    </section>
  );
}

// One direction of the disk's traffic: its rate now, its trend and the highest rate of the visit.
function IoTile({ label, rate, trend, available, testId }: { label: string; rate: number | null; trend: readonly number[]; available: boolean; testId: string }) {
  return (
    <div class="io-tile" data-testid={testId}>
      <span class="io-tile-label">{label}</span>
      <strong class="reading-value">{available ? formatRate(rate) : unavailable()}</strong>
      <Sparkline values={trend} label={label} />
      {trend.length > 0 && <span class="muted small">{t('monitor.peak', 'Peak {{rate}}', { rate: formatRate(Math.max(...trend)) })}</span>}
    </div>
  );
}

function DiskActivityCard({ snapshot: s, trends }: { snapshot: MonitorSnapshot; trends: Trends }) {
  const io = s.disk_io;
  const rates = (d: { read_bps: number | null; write_bps: number | null }) => `↓ ${formatRate(d.read_bps)} · ↑ ${formatRate(d.write_bps)}`;
  return (
    <section class="monitor-card" data-testid="disk-activity">
      <h2>{t('monitor.diskActivity', 'Disk Activity')}</h2>
      <div class="io-tiles">
        <IoTile label={t('monitor.readTile', '↓ READ')} rate={io.read_bps} trend={trends.read} available={io.available} testId="disk-read" />
        <IoTile label={t('monitor.writeTile', '↑ WRITE')} rate={io.write_bps} trend={trends.write} available={io.available} testId="disk-write" />
      </div>
      <div class="detail-grid">
        <RankedList inside title={t('monitor.byDevice', 'Activity by storage device')} items={io.available ? io.devices : null} rows={3} name={(d) => d.name ?? d.id} value={rates} />
        <RankedList inside title={t('monitor.diskByApp', 'Disk activity by app or process')} items={io.available ? io.apps : null} rows={3} name={(d) => d.name ?? d.id} value={rates} />
      </div>
    </section>
  );
}

function SectionBody(props: BodyProps) {
  const { section, snapshot: s, trends, side, health, open, onNavigate } = props;
  const [read, write] = diskRates(s);
  switch (section) {
    case 'overview':
      return (
        <>
          <OverviewCards {...props} />
          <Breakdown {...props} withNetwork />
          <div class="detail-grid">
            <SystemCard snapshot={s} />
            <ThermalsCard sensors={side.sensors} open={open} />
            <ConnectionsCard connectivity={side.connectivity} />
            <SleepBlockersCard blockers={side.blockers} />
          </div>
        </>
      );
    case 'cpu':
      return (
        <>
          <Hero title={t('health.cpu', 'CPU')} value={percent(s.cpu.total, 1)} context={s.chip} trend={trends.cpu} ceiling={100}
            stats={[[t('health.user', 'User'), percent(s.cpu.user)], [t('health.system', 'System'), percent(s.cpu.system)],
              [t('health.cores', 'Cores'), String(s.cores)], [t('monitor.topProcess', 'Top process'), s.top_processes[0]?.name ?? '—'],
              [t('monitor.loadAverage', 'LOAD AVERAGE'), formatNumber(s.system.load_avg[0] ?? 0, 2)]]} />
          <section class="monitor-card">
            <h2>{t('monitor.cpuByCore', 'CPU by core')}</h2>
            {s.core_loads.length === 0 ? <p class="muted">{unavailable()}</p> : (
              <div class="core-grid">
                {s.core_loads.map((load, i) => (
                  <div key={i} class="core-load"><span class="muted">{t('monitor.core', 'Core {{core}}', { core: i })}</span><strong>{percent(load)}</strong></div>
                ))}
              </div>
            )}
          </section>
          <AppActivityPanel initialMode="cpu" snapshot={s} />
        </>
      );
    case 'memory':
      return (
        <>
          <Hero title={t('health.memory', 'Memory')} value={formatBytesBinary(s.memory.used)} trend={trends.memory} ceiling={100}
            context={t('monitor.memoryOf', 'of {{total}} ({{percent}}%)', { total: formatBytesBinary(s.memory.total), percent: Math.round(s.memory.used_percent ?? 0) })}
            stats={[[t('health.free', 'Free'), formatBytesBinary(s.memory.free)], [t('monitor.memCompressed', 'Compressed'), formatBytesBinary(s.memory.compressed)]]} />
          <Breakdown {...props} withNetwork={false} />
          <AppActivityPanel initialMode="memory" snapshot={s} />
        </>
      );
    case 'disk': {
      const boot = bootVolume(side.volumes);
      return (
        <>
          <Hero title={t('health.disk', 'Disk')} value={boot?.usage ? formatBytes(boot.usage.finder_available) : unavailable()} context={t('health.available', 'Available')}
            trend={trends.disk} legend={[{ label: t('monitor.combinedReadWrite', 'Combined read and write rate'), tone: 'blue' }]}
            stats={[[t('health.read', 'Read'), read], [t('health.write', 'Write'), write],
              [t('health.total', 'Total'), s.disk_io.available ? formatRate((s.disk_io.read_bps ?? 0) + (s.disk_io.write_bps ?? 0)) : unavailable()]]} />
          <DiskActivityCard snapshot={s} trends={trends} />
          <MountedStorageCard volumes={side.volumes} />
          {props.storageChanges}
          <HealthCards health={health} />
        </>
      );
    }
    case 'network':
      return (
        <>
          <Hero title={t('health.network', 'Network')} value={s.network.available ? formatRate(s.network.download_bps) : unavailable()} context={t('health.download', 'Download')}
            trend={trends.down} compare={trends.up}
            legend={[{ label: t('health.download', 'Download'), tone: 'blue' }, { label: t('health.upload', 'Upload'), tone: 'orange' }]}
            stats={[[t('health.upload', 'Upload'), s.network.available ? formatRate(s.network.upload_bps) : unavailable()]]} />
          <AppActivityPanel initialMode="network" snapshot={s} />
          <ConnectionsCard connectivity={side.connectivity} />
        </>
      );
    case 'gpu':
      return (
        <>
          <Hero title={t('health.gpu', 'GPU')} value={percent(s.gpu, 1)} context={s.chip} trend={trends.gpu} ceiling={100}
            stats={[[t('health.memory', 'Memory'), s.gpu_memory === null ? unavailable() : formatBytesBinary(s.gpu_memory)],
              ...(side.sensors?.gpu_temp_c != null ? ([[t('monitor.gpuTemperature', 'GPU temperature'), `${formatNumber(side.sensors.gpu_temp_c, 0)}°C`]] as [string, string][]) : [])]} />
          <RankedList title={t('monitor.gpuByApp', 'GPU time by app or process')} items={s.app_gpu_activity} rows={5} name={(a) => a.name}
            value={(a) => `${formatNumber(a.milliseconds_per_second ?? 0, 1)} ms/s`} />
        </>
      );
    case 'neural':
      return (
        <section class="monitor-card">
          <h2>{t('monitor.neural', 'Neural Engine')}</h2>
          <strong class="reading-value">
            {s.neural_engine_cores === null ? t('monitor.coreCountUnavailable', 'Core count unavailable') : t('monitor.cores', '{{count}} Cores', { count: s.neural_engine_cores })}
          </strong>
          <span class="muted">{s.chip}</span>
          <RankedList title={t('monitor.neuralByApp', 'Neural Engine memory by app or process')} items={s.app_neural_memory} rows={5} name={(a) => a.name}
            value={(a) => formatBytesBinary(a.bytes)} />
          <p class="muted small">{t('monitor.neuralNote', 'macOS does not expose system-wide Neural Engine utilization through Core ML.')}</p>
        </section>
      );
    case 'battery':
      return (
        <>
          <Hero title={t('health.battery', 'Battery')} value={s.power.has_battery ? percent(s.power.percent, 1) : s.power.source || unavailable()}
            context={s.power.summary || s.power.state || s.power.source || t('monitor.powerAdapter', 'Power Adapter')} trend={trends.charge} ceiling={100}
            stats={[[t('monitor.batteryTemperature', 'Battery temperature'), s.power.temperature_c === null ? '—' : `${formatNumber(s.power.temperature_c, 1)}°C`],
              [t('monitor.condition', 'CONDITION'), health?.battery?.condition || '—']]} />
          <HealthCards health={health} />
          <SleepBlockersCard blockers={side.blockers} />
          <RankedList title={t('monitor.powerByApp', 'Power by App')} items={s.app_cpu_power} rows={5} name={(a) => a.name}
            value={(a) => `${formatNumber(a.watts ?? 0, 3)} W`} />
        </>
      );
    case 'fans': {
      const cpu = side.sensors?.cpu_temp_c ?? null;
      const fans = side.sensors?.fans_rpm ?? [];
      return (
        <>
          <Hero title={t('monitor.thermals', 'Thermals')} value={cpu === null ? unavailable() : `${formatNumber(cpu, 0)}°C`} context={t('monitor.cpuTemperature', 'CPU temperature')}
            trend={side.temperature} stats={fans.map((rpm, i) => [t('monitor.fanNumber', 'Fan {{number}}', { number: i + 1 }), `${formatNumber(rpm, 0)} RPM`])} />
          {fans.length > 0 ? (
            <Hero title={t('monitor.fanSpeed', 'Fan speed')} value={`${formatNumber(Math.max(...fans), 0)} RPM`} context={t('monitor.highestFan', 'Highest reported fan speed')}
              trend={side.speed} stats={[]} />
          ) : (
            <section class="monitor-card">
              <h2>{t('monitor.fanSpeed', 'Fan speed')}</h2>
              <p class="muted">{side.sensors?.fan_count === 0 ? t('monitor.noFansHere', 'This Mac has no fans.') : t('monitor.noFanReading', 'No fan speed reading available.')}</p>
            </section>
          )}
        </>
      );
    }
    case 'sound':
      return (
        <div class="detail-grid">
          <SoundCard />
          <BluetoothCard connectivity={side.connectivity} />
        </div>
      );
    case 'connections':
      return <ConnectionsCard connectivity={side.connectivity} />;
    case 'developer':
      return <DeveloperServicesPanel onNavigate={onNavigate} openFiles={<MountedStorageCard volumes={side.volumes} />} />;
    case 'history':
      return <UsageHistoryCard />;
  }
}
