// Local developer services: listening ports and the project servers among them, containers of
// the local Docker engine, and Homebrew. Every action asks first, and only one runs at a time.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../shared/commands/invoke';
import { listLocalContainers, listLocalListeners, quitProcess, stopLocalContainer } from '../shared/commands/wrappers';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { t } from '../shared/i18n/i18n';
import { confirmText, DiskName } from '../shared/names/diskNames';
import { SegmentedControl } from '../shared/blocks/SegmentedControl';
import { IDLE_WINDOW_MS, type IdleTracker, listenerKey, type LocalContainer, type LocalListener, trackIdle } from './monitorModel';

type Tab = 'projects' | 'ports' | 'openFiles' | 'containers' | 'homebrew';
const TABS: readonly Tab[] = ['projects', 'ports', 'openFiles', 'containers', 'homebrew'];
const LISTENER_POLL_MS = 15_000;

const tabLabel = (tab: Tab) =>
  ({
    projects: t('monitor.projects', 'Projects'),
    ports: t('monitor.ports', 'Ports'),
    openFiles: t('monitor.openFilesTab', 'Open Files'),
    containers: t('monitor.containers', 'Containers'),
    homebrew: t('monitor.homebrew', 'Homebrew'),
  })[tab];

interface HomebrewData {
  packages: { name: string; kind?: string; versions?: string[] }[];
  services: { name: string; status: string }[] | null;
}

// `openFiles` is the Mounted Storage card the Open Files tab shows under its note.
export function DeveloperServicesPanel({ onNavigate, openFiles }: { onNavigate: (view: string) => void; openFiles: ComponentChildren }) {
  const [tab, setTab] = useState<Tab>('ports');
  const [listeners, setListeners] = useState<LocalListener[] | null>(null);
  const [containers, setContainers] = useState<LocalContainer[] | null | undefined>(undefined);
  const [homebrew, setHomebrew] = useState<HomebrewData | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadFailed, setLoadFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [actionFailed, setActionFailed] = useState(false);
  const idle = useRef<IdleTracker>({ lastRefresh: null, since: new Map() });
  const [now, setNow] = useState(Date.now());
  const [estimate, setEstimate] = useState<string | null>(null);

  const loadListeners = async () => {
    try {
      const reply = (await listLocalListeners()) as LocalListener[];
      const at = Date.now();
      idle.current = trackIdle(idle.current, reply, at);
      setNow(at);
      setListeners(reply);
      setLoadFailed(false);
    } catch {
      idle.current = trackIdle(idle.current, null, Date.now());
      setLoadFailed(true);
    }
  };
  const loadContainers = async () => {
    try {
      setContainers((await listLocalContainers()) as LocalContainer[] | null);
      setLoadFailed(false);
    } catch {
      setLoadFailed(true);
    }
  };
  const loadHomebrew = async () => {
    try {
      const [details, services] = await Promise.all([invokeCommand('get_homebrew_details'), invokeCommand('list_homebrew_services')]);
      const packages = (details as { packages?: HomebrewData['packages'] })?.packages ?? [];
      setHomebrew({ packages, services: services as HomebrewData['services'] });
      setLoadFailed(false);
    } catch {
      setLoadFailed(true);
    }
  };
  const reload = async (which: Tab = tab) => {
    setLoading(true);
    if (which === 'ports' || which === 'projects') await loadListeners();
    else if (which === 'containers') await loadContainers();
    else if (which === 'homebrew') await loadHomebrew();
    setLoading(false);
  };

  useEffect(() => {
    setLoadFailed(false);
    if (tab === 'containers' && containers === undefined) void reload('containers');
    if (tab === 'homebrew' && homebrew === null) void reload('homebrew');
    if (tab !== 'ports' && tab !== 'projects') return;
    void reload(tab);
    const timer = setInterval(() => void loadListeners(), LISTENER_POLL_MS);
    return () => clearInterval(timer);
  }, [tab]);

  const act = async (question: { title: string; message: string; confirmLabel?: string }, action: () => Promise<unknown>) => {
    if (!(await askConfirm({ confirmLabel: t('common.stop', 'Stop'), tone: 'danger', ...question }))) return;
    setBusy(true);
    setActionFailed(false);
    try {
      await action();
      await reload();
    } catch {
      setActionFailed(true);
    } finally {
      setBusy(false);
    }
  };

  const stopServer = (l: LocalListener) =>
    act(
      {
        title: t('monitor.stopServer', 'Stop server?'),
        message: t('monitor.stopServerBody', 'Ask {{name}} (PID {{pid}}) to quit? Active requests may be interrupted.', { name: confirmText(l.name), pid: l.pid }),
      },
      () => quitProcess(l.pid, l.name),
    );
  const stopContainer = (c: LocalContainer) =>
    act(
      {
        title: t('monitor.stopContainer', 'Stop container?'),
        message: t('monitor.stopContainerBody', 'Stop {{name}}? Running work inside the container will be interrupted.', { name: confirmText(c.name || c.id) }),
      },
      () => stopLocalContainer(c.id),
    );

  const toggleService = (service: { name: string; status: string }) => {
    const start = service.status !== 'started';
    return act(
      {
        title: start ? t('monitor.startService', 'Start service?') : t('monitor.stopService', 'Stop service?'),
        message: t('monitor.serviceBody', 'Change the running state of {{name}}?', { name: confirmText(service.name) }),
        confirmLabel: start ? t('common.start', 'Start') : t('common.stop', 'Stop'),
      },
      () => invokeCommand('control_homebrew_service', { name: service.name, start }),
    );
  };
  const estimateCleanup = async () => {
    setEstimate('checking');
    try {
      const text = await invokeCommand('get_homebrew_cleanup_estimate');
      setEstimate(typeof text === 'string' && text.trim() !== '' ? text : t('monitor.noEstimate', 'No cleanup estimate was reported.'));
    } catch {
      setEstimate(t('monitor.noEstimate', 'No cleanup estimate was reported.'));
    }
  };

  const shown = tab === 'projects' ? (listeners ?? []).filter((l) => l.project !== null) : (listeners ?? []);
  const idleText = (l: LocalListener) => {
    if (l.project === null || l.has_established_clients) return null;
    const since = idle.current.since.get(listenerKey(l));
    return since !== undefined && now - since >= IDLE_WINDOW_MS
      ? t('monitor.idleMinute', 'No established TCP connections observed for one minute')
      : t('monitor.idleNow', 'No established TCP connections at last refresh');
  };

  return (
    <section class="monitor-card developer-panel" data-testid="developer-services">
      <header class="card-header">
        <SegmentedControl role="tablist" aria-label={t('monitor.developerViews', 'Developer views')}>
          {TABS.map((id) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} class={tab === id ? 'active' : ''} onClick={() => setTab(id)}>
              {tabLabel(id)}
            </button>
          ))}
        </SegmentedControl>
        {tab !== 'openFiles' && (
          <button type="button" class="btn" disabled={loading} onClick={() => void reload()}>{t('common.refresh', 'Refresh')}</button>
        )}
      </header>
      {actionFailed && <p class="banner banner-error">{t('monitor.actionFailed', 'The action failed. Refresh and try again.')}</p>}
      {loadFailed && <p class="banner banner-error">{t('monitor.developerFailed', 'Couldn’t read local developer data.')}</p>}
      {loading && listeners === null && containers === undefined && <p class="muted">{t('common.loading', 'Loading…')}</p>}

      {(tab === 'ports' || tab === 'projects') && listeners !== null && (
        <>
          <p class="listener-count">
            <strong>{new Set(shown.map((l) => l.port)).size}</strong> <span class="muted">{t('monitor.listeningPorts', 'Listening TCP ports')}</span>
          </p>
          {shown.length === 0 ? (
            <p class="muted">
              {tab === 'projects' ? t('monitor.noProjects', 'No local project listeners reported.') : t('monitor.noPorts', 'No listening TCP ports reported.')}
            </p>
          ) : (
            <table class="monitor-table" data-testid="listeners">
              <thead>
                <tr><th>{t('monitor.appOrProcess', 'App or process')}</th><th>{t('monitor.address', 'Address')}</th><th>{t('monitor.port', 'Port')}</th><th>{t('common.actions', 'Actions')}</th></tr>
              </thead>
              <tbody>
                {shown.map((l) => (
                  <tr key={listenerKey(l)}>
                    <td>
                      <div>
                        <DiskName text={l.project ?? l.name} />
                      </div>
                      <div class="muted">
                        {l.project ? (
                          <>
                            <DiskName text={l.name} />
                            {` · ${l.pid}`}
                          </>
                        ) : (
                          t('monitor.pid', 'PID {{pid}}', { pid: l.pid })
                        )}
                      </div>
                      {idleText(l) && <div class="muted small">{idleText(l)}</div>}
                    </td>
                    <td>
                      {l.address} <span class="muted">{l.local_only ? t('monitor.loopback', 'Loopback') : t('monitor.nonLoopback', 'Non-loopback')}</span>
                    </td>
                    <td>{l.port}</td>
                    <td>
                      {l.project !== null && (
                        <button type="button" class="btn danger small" disabled={busy} onClick={() => void stopServer(l)}>{t('common.stop', 'Stop')}</button>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}

      {tab === 'openFiles' && (
        <>
          <p class="muted">{t('monitor.openFilesNote', 'Check an external drive to see which processes are using it.')}</p>
          {openFiles}
        </>
      )}

      {tab === 'containers' && containers === null && <p class="muted">{t('monitor.noDocker', 'No supported local Docker connection is available.')}</p>}
      {tab === 'containers' && containers?.length === 0 && <p class="muted">{t('monitor.noContainers', 'No running containers reported.')}</p>}
      {tab === 'containers' && containers && containers.length > 0 && (
        <table class="monitor-table" data-testid="containers">
          <thead>
            <tr>
              <th>{`${t('monitor.containers', 'Containers')} · ${containers.length}`}</th><th>{t('monitor.ports', 'Ports')}</th>
              <th>{t('health.cpu', 'CPU')}</th><th>{t('health.memory', 'Memory')}</th><th>{t('health.network', 'Network')}</th><th />
            </tr>
          </thead>
          <tbody>
            {containers.map((c) => (
              <tr key={c.id}>
                <td><div><DiskName text={c.name} /></div><div class="muted">{`${c.image} · ${c.state}`}</div></td>
                <td>{c.ports || '—'}</td><td>{c.cpu ?? '—'}</td><td>{c.memory ?? '—'}</td><td>{c.network ?? '—'}</td>
                <td><button type="button" class="btn danger small" disabled={busy} onClick={() => void stopContainer(c)}>{t('common.stop', 'Stop')}</button></td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      {tab === 'homebrew' && homebrew && (
        <div class="homebrew">
          <p><strong>{homebrew.packages.length}</strong> <span class="muted">{t('monitor.homebrewPackages', 'Installed Homebrew packages')}</span></p>
          <h3>{t('monitor.homebrewServices', 'Homebrew services')}</h3>
          {homebrew.services === null ? (
            <p class="muted">{t('monitor.noServiceStatus', 'Service status is unavailable.')}</p>
          ) : homebrew.services.length === 0 ? (
            <p class="muted">{t('monitor.noServices', 'No services reported.')}</p>
          ) : (
            <ul class="ranked-list">
              {homebrew.services.map((service) => (
                <li key={service.name}>
                  <span>
                    <DiskName text={service.name} />
                    {` · ${service.status}`}
                  </span>
                  <button type="button" class="btn small" disabled={busy} onClick={() => void toggleService(service)}>
                    {service.status === 'started' ? t('common.stop', 'Stop') : t('common.start', 'Start')}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <ul class="ranked-list">
            {homebrew.packages.map((p) => (
              <li key={p.name}>{[p.name, p.kind ?? '—', p.versions && p.versions.length > 0 ? p.versions.join(', ') : '—'].join(' · ')}</li>
            ))}
          </ul>
          <button type="button" class="btn" disabled={estimate === 'checking'} onClick={() => void estimateCleanup()}>
            {estimate === 'checking' ? t('health.checking', 'Checking…') : t('monitor.estimateCleanup', 'Estimate cleanup')}
          </button>
          {estimate !== null && estimate !== 'checking' && <p class="muted">{estimate}</p>}
          <button type="button" class="btn" onClick={() => onNavigate('devjunk')}>{t('monitor.openDeveloperJunk', 'Open Developer Junk')}</button>
        </div>
      )}
    </section>
  );
}
