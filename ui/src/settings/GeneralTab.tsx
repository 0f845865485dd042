// The General tab: appearance and language, updates, disk and performance alerts, the menu bar
// and background mode, and privacy and support.

import { useEffect, useRef, useState } from 'preact/hooks';
import {
  applyLowDiskThreshold, getRunInBackground, requestNotificationPermission, setMonitorSettings, setRunInBackground,
  type MenubarMetric, type MonitorSettings,
} from '../shared/commands/wrappers';
import { LOW_DISK_THRESHOLD_CHANGED_EVENT } from '../shared/commands/invoke';
import { currentLanguage, setLanguage, supportedLanguages, t } from '../shared/i18n/i18n';
import { interfaceZoom, useMaxAllowedZoom, useStoredZoomChoice, zoomLevels } from '../shared/appearance/zoom';
import { themes, type ThemeId } from '../shared/theme/themes';
import { MAX_MENUBAR_METRICS, menubarMetricIds, monitorSettingsStore, normaliseMonitorSettings } from '../shared/monitor/monitorSettings';
import { setUsageReportEnabled, usageReportEnabled } from '../shared/scan/usageReport';
import { readStored, safeLocalStorage, writeStored } from '../shared/storage';
import { shortcutText } from '../shared/platform';
import { REPORT_PROBLEM_EVENT } from '../crash/CrashReportDialog';
import { WRITE_REVIEW_EVENT } from '../shared/review/reviewPrompt';

const AUTO_CHECK_KEY = 'updates.autoCheck';
const NEW_THRESHOLD = 90;
const g = (key: string, text: string, params?: Record<string, unknown>) => t(`settings.general.${key}`, text, params);

const METRIC_LABELS: Record<MenubarMetric, [string, string]> = {
  cpu: ['cpu', 'CPU'],
  memory: ['memory', 'Memory'],
  gpu: ['gpu', 'GPU'],
  battery: ['battery', 'Battery'],
  disk: ['disk', 'Free disk space'],
  network: ['network', 'Network speeds'],
  temperature: ['temperature', 'CPU temperature'],
};
const metricLabel = (id: MenubarMetric) => g(`menubarMetric.${METRIC_LABELS[id][0]}`, METRIC_LABELS[id][1]);

// Toggling a metric: checking appends it, unchecking removes it.
export function toggledMetrics(list: MenubarMetric[], id: MenubarMetric, on: boolean): MenubarMetric[] {
  return on ? (list.includes(id) || list.length >= MAX_MENUBAR_METRICS ? list : [...list, id]) : list.filter((m) => m !== id);
}

export function swapped<T>(list: T[], at: number, with_: number): T[] {
  if (at < 0 || with_ < 0 || at >= list.length || with_ >= list.length) return list;
  const next = [...list];
  [next[at], next[with_]] = [next[with_], next[at]];
  return next;
}

function Appearance({ theme, onThemeChange }: { theme: ThemeId; onThemeChange: (id: ThemeId) => void }) {
  const max = useMaxAllowedZoom();
  const zoom = useStoredZoomChoice();
  return (
    <section class="card settings-section">
      <h3>{g('appearanceHeading', 'Appearance and Language')}</h3>
      <div class="settings-field">
        <span>{g('theme', 'Theme')}</span>
        <div class="settings-row">
          {themes.map((item) => (
            <button type="button" class="button" aria-pressed={item.id === theme} title={item.description} onClick={() => onThemeChange(item.id)}>
              {item.name}
            </button>
          ))}
        </div>
      </div>
      <label class="settings-field">
        <span>{g('interfaceSize', 'Interface size')}</span>
        <select
          value={String(zoom)}
          onChange={(e) => void interfaceZoom.setLevel(e.currentTarget.value === 'auto' ? 'auto' : Number(e.currentTarget.value))}
        >
          <option value="auto">{g('interfaceSizeAuto', 'Auto (follows window size)')}</option>
          {zoomLevels.map((level) => (
            <option value={String(level)} disabled={!interfaceZoom.isLevelAvailable(level, max)}>{`${Math.round(level * 100)}%`}</option>
          ))}
        </select>
        <span class="muted">{g('interfaceSizeDesc', 'Make text and controls larger, or press {{bigger}}, {{smaller}} and {{reset}}. Larger sizes need a larger window.', {
            bigger: shortcutText('+'),
            smaller: shortcutText('−'),
            reset: shortcutText('0'),
          })}</span>
      </label>
      <label class="settings-field">
        <span>{g('language', 'Language')}</span>
        <select value={currentLanguage.value} onChange={(e) => setLanguage(e.currentTarget.value)}>
          {supportedLanguages.map(({ code, label }) => (
            <option value={code} lang={code}>{label}</option>
          ))}
        </select>
        <span class="muted">{g('languageDesc', 'Choose the display language for Brisklane.')}</span>
      </label>
    </section>
  );
}

function Updates() {
  const [autoCheck, setAutoCheck] = useState(() => readStored(safeLocalStorage(), AUTO_CHECK_KEY) !== 'off');
  const change = (on: boolean) => {
    setAutoCheck(on);
    const storage = safeLocalStorage();
    if (!on) writeStored(storage, AUTO_CHECK_KEY, 'off');
    else {
      try {
        storage?.removeItem(AUTO_CHECK_KEY);
      } catch {
        // storage refused: the choice holds for this page only
      }
    }
  };
  return (
    <section class="card settings-section">
      <h3>{g('updatesHeading', 'Brisklane Updates')}</h3>
      <label class="settings-check">
        <input type="checkbox" checked={autoCheck} onChange={(e) => change(e.currentTarget.checked)} />
        {g('autoCheck', 'Auto-check for updates')}
      </label>
      <p class="muted">{g('autoCheckDesc', 'On by default. Brisklane checks when it opens and asks before installing an update.')}</p>
    </section>
  );
}

interface AlertsProps {
  threshold: number;
  onThreshold: (percent: number) => void;
  permission: string | null;
  onPermission: (status: string) => void;
  monitor: MonitorSettings;
  onMonitor: (patch: Partial<MonitorSettings>) => void;
}

function ThresholdControl(props: { label: string; sliderLabel: string; hint: string; value: number; onChange: (value: number) => void }) {
  return (
    <div class="settings-field">
      <label class="settings-check">
        <input type="checkbox" checked={props.value > 0} onChange={(e) => props.onChange(e.currentTarget.checked ? NEW_THRESHOLD : 0)} />
        {props.label}
      </label>
      {props.value > 0 && (
        <span class="settings-row">
          <input type="range" min={50} max={100} value={props.value} aria-label={props.sliderLabel} onInput={(e) => props.onChange(Number(e.currentTarget.value))} />
          <span>{props.value}%</span>
        </span>
      )}
      <span class="muted">{props.hint}</span>
    </div>
  );
}

function Alerts({ threshold, onThreshold, permission, onPermission, monitor, onMonitor }: AlertsProps) {
  const [notify, setNotify] = useState(permission !== 'denied');
  useEffect(() => setNotify(permission !== 'denied'), [permission]);
  const askPermission = async () => {
    try {
      onPermission(String(await requestNotificationPermission()));
    } catch (failure) {
      console.error('Failed to request notification permission:', failure);
    }
  };
  return (
    <section class="card settings-section">
      <h3>{g('alertsHeading', 'Disk and Performance Alerts')}</h3>
      <label class="settings-field">
        <span>{g('lowDisk', 'Low Disk Alert Threshold')}</span>
        <span class="settings-row">
          <input type="range" min={1} max={50} value={threshold} aria-label={g('lowDisk', 'Low Disk Alert Threshold')} onInput={(e) => onThreshold(Number(e.currentTarget.value))} />
          <span data-testid="low-disk-value">{threshold}%</span>
        </span>
        <span class="muted">{g('lowDiskDesc', 'Notify me when free space drops below this percentage')}</span>
      </label>
      <label class="settings-check">
        <input
          type="checkbox"
          checked={notify}
          onChange={(e) => {
            setNotify(e.currentTarget.checked);
            if (e.currentTarget.checked) void askPermission();
          }}
        />
        {g('lowDiskNotify', 'Show low-disk notifications')}
      </label>
      {permission === 'denied' && (
        <p class="error-text">{g('notificationsDenied', 'Notifications are disabled for Brisklane in macOS System Settings → Notifications. Alerts won\'t appear until you allow them there.')}</p>
      )}
      {permission === 'unavailable' && (
        <p class="muted">{g('notificationsUnavailable', 'Notifications only work from the installed Brisklane app, not a development build.')}</p>
      )}
      <ThresholdControl
        label={g('cpuAlert', 'Alert me when CPU is high')}
        sliderLabel={g('cpuSlider', 'CPU use alert threshold, percent')}
        hint={g('cpuAlertDesc', 'Notify me when CPU use stays above this level for about a minute and a half')}
        value={monitor.cpu_threshold}
        onChange={(value) => onMonitor({ cpu_threshold: value })}
      />
      {(monitor.cpu_threshold > 0 || monitor.mem_threshold > 0) && (
        <p class="muted">{g('monitorAlertsNote', 'When monitor alerts are enabled, Brisklane also checks sustained process CPU, process memory growth, heavy disk and network activity, and thermal pressure.')}</p>
      )}
      <ThresholdControl
        label={g('memAlert', 'Alert me when memory is high')}
        sliderLabel={g('memSlider', 'Memory use alert threshold, percent')}
        hint={g('memAlertDesc', 'Notify me when memory use rises above this level')}
        value={monitor.mem_threshold}
        onChange={(value) => onMonitor({ mem_threshold: value })}
      />
    </section>
  );
}

function MenuBar({ monitor, onMonitor }: { monitor: MonitorSettings; onMonitor: (patch: Partial<MonitorSettings>) => void }) {
  const [background, setBackground] = useState(false);
  useEffect(() => {
    const read = () => getRunInBackground().then((on) => setBackground(on === true), () => {});
    read();
    window.addEventListener('focus', read);
    return () => window.removeEventListener('focus', read);
  }, []);
  const changeBackground = async (on: boolean) => {
    const before = background;
    setBackground(on);
    try {
      setBackground((await setRunInBackground(on)) === true);
    } catch (failure) {
      console.error('Failed to update run-in-background:', failure);
      setBackground(before);
    }
  };
  const chosen = monitor.menubar_metrics;
  return (
    <section class="card settings-section">
      <h3>{g('menuBarHeading', 'Menu Bar and Background')}</h3>
      <label class="settings-check">
        <input type="checkbox" checked={monitor.menubar_stats} onChange={(e) => onMonitor({ menubar_stats: e.currentTarget.checked })} />
        {g('menubarStats', 'Show live readings in the menu bar')}
      </label>
      <p class="muted">{g('menubarStatsDesc', 'Choose which readings appear next to the Brisklane icon. Readings depend on your Mac’s hardware.')}</p>
      {monitor.menubar_stats && (
        <fieldset class="settings-radios" data-testid="menubar-metrics">
          <legend>{g('menubarReadings', 'Menu bar readings')}</legend>
          {menubarMetricIds.map((id) => {
            const on = chosen.includes(id);
            return (
              <label>
                <input
                  type="checkbox"
                  checked={on}
                  disabled={(on && chosen.length === 1) || (!on && chosen.length >= MAX_MENUBAR_METRICS)}
                  onChange={(e) => onMonitor({ menubar_metrics: toggledMetrics(chosen, id, e.currentTarget.checked) })}
                />
                {metricLabel(id)}
              </label>
            );
          })}
          <p class="muted">{g('menubarMax', 'The menu bar has room for up to {{max}} readings.', { max: MAX_MENUBAR_METRICS })}</p>
          <p>{g('arrangeReadings', 'Arrange selected readings')}</p>
          <ol class="settings-order">
            {chosen.map((id, i) => (
              <li>
                <span>{`${i + 1}. ${metricLabel(id)}`}</span>
                <button type="button" class="icon-button" disabled={i === 0} aria-label={g('moveUp', 'Move {{reading}} up', { reading: metricLabel(id) })} onClick={() => onMonitor({ menubar_metrics: swapped(chosen, i, i - 1) })}>↑</button>
                <button type="button" class="icon-button" disabled={i === chosen.length - 1} aria-label={g('moveDown', 'Move {{reading}} down', { reading: metricLabel(id) })} onClick={() => onMonitor({ menubar_metrics: swapped(chosen, i, i + 1) })}>↓</button>
              </li>
            ))}
          </ol>
        </fieldset>
      )}
      <label class="settings-check">
        <input type="checkbox" checked={background} onChange={(e) => void changeBackground(e.currentTarget.checked)} />
        {g('runInBackground', 'Keep running in the menu bar when closed')}
      </label>
      <p class="muted">{g('runInBackgroundDesc', 'Off by default. Closing the window keeps Brisklane in the menu bar so alerts still arrive, and starts it hidden when you log in. Choose Quit from the menu-bar icon to stop it.')}</p>
    </section>
  );
}

function PrivacySupport() {
  const [telemetry, setTelemetry] = useState(usageReportEnabled);
  return (
    <section class="card settings-section">
      <h3>{g('privacyHeading', 'Privacy and Support')}</h3>
      <label class="settings-check">
        <input type="checkbox" checked={telemetry} onChange={(e) => { setTelemetry(e.currentTarget.checked); setUsageReportEnabled(e.currentTarget.checked); }} />
        {g('telemetry', 'Share anonymous usage stats')}
      </label>
      <p class="muted">{g('telemetryDesc', 'Off by default. When on, after a completed scan Brisklane sends only the event name, the kind of scan, the app version and the interface language — no paths, file names, sizes or anything that identifies you.')}</p>
      <h4>{g('feedback', 'Feedback')}</h4>
      <div class="settings-row">
        <button type="button" class="button" onClick={() => window.dispatchEvent(new CustomEvent(REPORT_PROBLEM_EVENT))}>{g('reportProblem', 'Report a Problem')}</button>
        <span class="muted">{g('reportProblemDesc', 'Found a bug? Preview exactly what would be sent, then email it to the developer. Nothing is sent without your confirmation.')}</span>
      </div>
      <div class="settings-row">
        <button type="button" class="button" onClick={() => window.dispatchEvent(new CustomEvent(WRITE_REVIEW_EVENT))}>{g('writeReview', 'Write a Review')}</button>
        <span class="muted">{g('writeReviewDesc', 'Rate Brisklane and tell us what you think. Approved reviews appear on our website.')}</span>
      </div>
    </section>
  );
}

export interface GeneralTabProps {
  theme: ThemeId;
  onThemeChange: (id: ThemeId) => void;
  threshold: number;
  permission: string | null;
  onPermission: (status: string) => void;
}

export function GeneralTab({ theme, onThemeChange, threshold: loadedThreshold, permission, onPermission }: GeneralTabProps) {
  const [threshold, setThreshold] = useState(loadedThreshold);
  const [monitor, setMonitor] = useState<MonitorSettings>(() => monitorSettingsStore.read());
  const latest = useRef({ settings: monitor, change: 0 });
  useEffect(() => setThreshold(loadedThreshold), [loadedThreshold]);
  useEffect(() => {
    const follow = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail === 'number') setThreshold(detail);
    };
    window.addEventListener(LOW_DISK_THRESHOLD_CHANGED_EVENT, follow);
    return () => window.removeEventListener(LOW_DISK_THRESHOLD_CHANGED_EVENT, follow);
  }, []);

  const changeThreshold = (percent: number) => {
    setThreshold(percent);
    applyLowDiskThreshold(percent).catch((failure) => console.error('Failed to update threshold:', failure));
  };

  const changeMonitor = async (patch: Partial<MonitorSettings>) => {
    const before = latest.current.settings;
    const turnsOn = (key: 'cpu_threshold' | 'mem_threshold') => patch[key] !== undefined && patch[key]! > 0 && before[key] === 0;
    if (turnsOn('cpu_threshold') || turnsOn('mem_threshold')) {
      try {
        onPermission(String(await requestNotificationPermission()));
      } catch (failure) {
        console.error('Failed to request notification permission:', failure);
      }
    }
    const next = { ...latest.current.settings, ...patch };
    const change = ++latest.current.change;
    latest.current.settings = next;
    setMonitor(next);
    monitorSettingsStore.write(next);
    try {
      const answer = await setMonitorSettings(next);
      if (change === latest.current.change && typeof answer === 'object' && answer !== null) {
        latest.current.settings = normaliseMonitorSettings(answer);
        setMonitor(latest.current.settings);
      }
    } catch (failure) {
      console.error('Failed to update monitor settings:', failure);
    }
  };

  return (
    <>
      <h2>{g('heading', 'General Settings')}</h2>
      <Appearance theme={theme} onThemeChange={onThemeChange} />
      <Updates />
      <Alerts threshold={threshold} onThreshold={changeThreshold} permission={permission} onPermission={onPermission} monitor={monitor} onMonitor={(patch) => void changeMonitor(patch)} />
      <MenuBar monitor={monitor} onMonitor={(patch) => void changeMonitor(patch)} />
      <PrivacySupport />
    </>
  );
}
