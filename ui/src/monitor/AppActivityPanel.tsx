// "App Activity": the busiest processes by processor, memory or network, and one process's
// details. The memory and network rankings are polled only while their mode is shown.

import { useEffect, useRef, useState } from 'preact/hooks';
import { getProcessDetails, getTopApps, getTopNetworkApps } from '../shared/commands/wrappers';
import { formatNumber } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { WindowedList } from '../shared/lists/WindowedList';
import { unavailable } from './monitorCards';
import { type AppUsage, formatMegabytes, formatRate, type MonitorSnapshot, type NetworkApp, type ProcessDetails, type ProcessInfo } from './monitorModel';
import { DiskName, nameTip } from '../shared/names/diskNames';

export type ActivityMode = 'cpu' | 'memory' | 'network';

const POLL_MS = 5_000;
const ROW_HEIGHT = 32;

interface Row {
  key: string;
  pid: number | null;
  name: string;
  first: string;
  second: string;
}

function usePolledRanking(mode: ActivityMode): { rows: Row[] | null; failed: boolean } {
  const [rows, setRows] = useState<Row[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    setRows(null);
    setFailed(false);
    if (mode === 'cpu') return;
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        if (mode === 'memory') {
          const apps = ((await getTopApps(8)) as { by_memory: AppUsage[] }).by_memory;
          if (alive)
            setRows(apps.map((a) => ({ key: `${a.pid}`, pid: a.pid, name: a.name, first: `${formatNumber(a.cpu ?? 0, 1)}%`, second: formatMegabytes(a.memory) })));
        } else {
          const apps = (await getTopNetworkApps(8)) as NetworkApp[];
          if (alive) setRows(apps.map((a) => ({ key: a.id, pid: null, name: a.name, first: formatRate(a.down_bps), second: formatRate(a.up_bps) })));
        }
        if (alive) setFailed(false);
      } catch {
        if (alive) setFailed(true);
      }
      if (alive) timer = setTimeout(poll, POLL_MS);
    };
    void poll();
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [mode]);
  return { rows, failed };
}

function DetailsPanel({ details, failed, onClose }: { details: ProcessDetails | null; failed: boolean; onClose: () => void }) {
  const lines = (list: string[] | null) => (list === null ? unavailable() : list.length === 0 ? '—' : list.join('\n'));
  return (
    <section class="process-details" data-testid="process-details" aria-live="polite">
      {failed && <p>{t('monitor.processUnreadable', 'This process changed or could not be read.')}</p>}
      {!failed && details === null && <p class="muted">{t('common.loading', 'Loading…')}</p>}
      {details && (
        <dl>
          <dt>{t('monitor.processId', 'Process ID')}</dt><dd>{details.pid}</dd>
          <dt>{t('monitor.parentPid', 'Parent PID')}</dt><dd>{details.parent_pid}</dd>
          <dt>{t('monitor.elapsed', 'Elapsed')}</dt><dd>{details.elapsed}</dd>
          <dt>{t('monitor.cpuTime', 'CPU time')}</dt><dd>{details.cpu_time}</dd>
          <dt>{t('monitor.codeSignature', 'Code signature')}</dt>
          <dd>{details.signature === 'Valid signature' ? t('monitor.validSignature', 'Valid signature') : t('monitor.notVerified', 'Not verified')}</dd>
          <dt>{t('monitor.commandLine', 'Command line')}</dt><dd class="mono" data-testid="details-command-line">{details.command_line ?? unavailable()}</dd>
          <dt>{t('monitor.openFiles', 'Open files')}</dt><dd class="mono multiline" data-testid="details-open-files">{lines(details.open_files)}</dd>
          <dt>{t('monitor.ports', 'Ports')}</dt><dd class="mono multiline">{lines(details.ports)}</dd>
        </dl>
      )}
      <button type="button" class="btn" onClick={onClose}>{t('common.close', 'Close')}</button>
    </section>
  );
}

export function AppActivityPanel({ initialMode, snapshot }: { initialMode: ActivityMode; snapshot: MonitorSnapshot }) {
  const [mode, setMode] = useState<ActivityMode>(initialMode);
  useEffect(() => setMode(initialMode), [initialMode]);
  const polled = usePolledRanking(mode);
  const [details, setDetails] = useState<ProcessDetails | null>(null);
  const [detailsFor, setDetailsFor] = useState<number | null>(null);
  const [detailsFailed, setDetailsFailed] = useState(false);
  const request = useRef(0);

  const open = async (process: ProcessInfo) => {
    const id = ++request.current;
    setDetailsFor(process.pid);
    setDetails(null);
    setDetailsFailed(false);
    try {
      const reply = (await getProcessDetails(process.pid, process.name)) as ProcessDetails;
      if (id === request.current) setDetails(reply);
    } catch {
      if (id === request.current) setDetailsFailed(true);
    }
  };
  const close = () => {
    request.current += 1;
    setDetailsFor(null);
  };

  const cpuRows: Row[] = snapshot.top_processes.map((p) => ({
    key: `${p.pid}`,
    pid: p.pid,
    name: p.name,
    first: `${formatNumber(p.cpu ?? 0, 1)}%`,
    second: formatMegabytes(p.memory),
  }));
  const rows = mode === 'cpu' ? cpuRows : polled.rows;
  const network = mode === 'network';
  const empty = rows === null ? t('health.measuring', 'Measuring…') : network ? t('health.noNetworkActivity', 'No network activity.') : t('health.nothingToShow', 'Nothing to show.');
  const byPid = new Map(snapshot.top_processes.map((p) => [p.pid, p]));
  return (
    <section class="monitor-card app-activity" data-testid="app-activity">
      <header class="card-header">
        <h2>{t('monitor.appActivity', 'App Activity')}</h2>
        <SegmentedControl role="group" aria-label={t('monitor.rankBy', 'Rank apps by')}>
          {(['cpu', 'memory', 'network'] as const).map((m) => (
            <button key={m} type="button" class={mode === m ? 'active' : ''} aria-pressed={mode === m} onClick={() => setMode(m)}>
              {m === 'cpu' ? t('health.cpu', 'CPU') : m === 'memory' ? t('health.memory', 'Memory') : t('health.network', 'Network')}
            </button>
          ))}
        </SegmentedControl>
      </header>
      {polled.failed && mode !== 'cpu' && <p class="banner banner-error">{t('monitor.activityFailed', 'Couldn’t refresh app activity.')}</p>}
      <div class="process-table-head" role="presentation">
        <span>{t('monitor.appOrProcess', 'App or process')}</span>
        <span aria-sort={mode === 'cpu' || network ? 'descending' : undefined}>{network ? t('health.download', 'Download') : t('health.cpu', 'CPU')}</span>
        <span aria-sort={mode === 'memory' ? 'descending' : undefined}>{network ? t('health.upload', 'Upload') : t('health.memory', 'Memory')}</span>
      </div>
      {rows === null || rows.length === 0 ? (
        <p class="muted">{empty}</p>
      ) : (
        <WindowedList
          items={rows}
          rowHeight={ROW_HEIGHT}
          maxHeight={ROW_HEIGHT * 10}
          rowKey={(row) => row.key}
          class="process-table"
          label={t('monitor.appActivity', 'App Activity')}
          renderRow={(row) => {
            const process = row.pid === null ? undefined : byPid.get(row.pid);
            return (
              <div class="process-row">
                {mode === 'cpu' && process ? (
                  <button type="button" class="link-button process-name" title={nameTip(row.name)} onClick={() => void open(process)}><DiskName text={row.name} /></button>
                ) : (
                  <span class="process-name" title={nameTip(row.name)}><DiskName text={row.name} /></span>
                )}
                <span>{row.first}</span>
                <span>{row.second}</span>
              </div>
            );
          }}
        />
      )}
      {detailsFor !== null && <DetailsPanel details={details} failed={detailsFailed} onClose={close} />}
    </section>
  );
}
