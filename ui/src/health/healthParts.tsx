// The popover's small controls: confirm button, switch, signal and core bars, status line,
// quick actions, the auto-clean row and the app rows of the detail panels.

import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  emptyTrash, getSystemSnapshot, maintenancePurgeMemory, openMainView, quitProcess, setCleanupSchedule,
} from '../shared/commands/wrappers';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Icon, type IconName } from '../shared/theme/icons';
import {
  type AppUsage, type CleanupSchedule, CONFIRM_ARMED_MS, coreLoadClass, DEFAULT_SCHEDULE, failureMessage, PURGE_SETTLE_MS,
  QUIT_REFRESH_MS, scheduleDescription, signalTone, type Snapshot, STATUS_MS, SWITCH_ARMED_MS,
} from './healthModel';
import { DiskName, nameTip } from '../shared/names/diskNames';

export interface Status {
  text: string;
  tone: 'good' | 'bad';
}
export type ShowStatus = (text: string, tone?: Status['tone']) => void;

// A status message that replaces the current one and goes away 5 s later.
export function useStatus(): [Status | null, ShowStatus] {
  const [status, setStatus] = useState<Status | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const show: ShowStatus = (text, tone = 'good') => {
    clearTimeout(timer.current);
    setStatus({ text, tone });
    timer.current = setTimeout(() => setStatus(null), STATUS_MS);
  };
  return [status, show];
}

export function StatusLine({ status }: { status: Status | null }) {
  return (
    <div class={`health-status ${status ? `tone-${status.tone}` : ''}`} role="status" aria-live="polite">
      {status?.text ?? ''}
    </div>
  );
}

interface ConfirmButtonProps {
  label: string;
  confirmLabel?: string;
  confirm?: boolean;
  busy?: boolean;
  small?: boolean;
  icon?: IconName;
  onRun: () => void;
}

// The first press arms it for 3 s; a second press while armed runs the action.
export function ConfirmButton({ label, confirmLabel, confirm = true, busy = false, small = false, icon, onRun }: ConfirmButtonProps) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const press = () => {
    if (!confirm) return onRun();
    if (armed) {
      clearTimeout(timer.current);
      setArmed(false);
      return onRun();
    }
    setArmed(true);
    timer.current = setTimeout(() => setArmed(false), CONFIRM_ARMED_MS);
  };
  return (
    <button type="button" class={`health-button ${small ? 'small' : ''} ${armed ? 'armed' : ''}`} disabled={busy} onClick={press}>
      {icon && <Icon name={icon} size={small ? 12 : 16} />}
      <span>{armed ? (confirmLabel ?? t('health.sure', 'Sure?')) : label}</span>
    </button>
  );
}

export function PopoverSwitch({ on, onChange, label, disabled }: { on: boolean; onChange: () => void; label: string; disabled?: boolean }) {
  return (
    <button type="button" role="switch" aria-checked={on} aria-label={label} class={`health-switch ${on ? 'on' : ''}`}
      disabled={disabled} onClick={onChange}>
      <span class="knob" />
    </button>
  );
}

export function SignalBars({ bars }: { bars: number }) {
  return (
    <span class={`signal-bars tone-${signalTone(bars)}`} role="img" aria-label={t('health.signalAria', 'Signal {{bars}} of 4', { bars })}>
      {[7, 10, 13, 16].map((height, i) => <span key={height} class={i < bars ? 'lit' : ''} style={{ height: `${height}px` }} />)}
    </span>
  );
}

export function CoreLoadBars({ loads }: { loads: (number | null)[] }) {
  if (loads.length === 0) return null;
  return (
    <div class="core-bars" role="group" aria-label={t('health.coreLoadAria', 'Per-core load, {{count}} cores', { count: loads.length })}>
      {loads.map((load, i) => {
        const pct = Math.round(load ?? 0);
        return (
          <span key={i} class={`core-bar ${coreLoadClass(pct)}`} title={t('health.coreTitle', 'Core {{num}}: {{pct}}%', { num: i + 1, pct })}>
            <span style={{ height: `${Math.max(3, Math.min(100, pct))}%` }} />
          </span>
        );
      })}
    </div>
  );
}

export function AppRows({ apps, value, onQuit }: { apps: AppUsage[] | null; value: (app: AppUsage) => string; onQuit: (app: AppUsage) => void }) {
  if (apps === null) return <div class="muted">{t('health.loading', 'Loading…')}</div>;
  if (apps.length === 0) return <div class="muted">{t('health.nothingToShow', 'Nothing to show.')}</div>;
  return (
    <ul class="app-rows">
      {apps.map((app) => (
        <li key={`${app.pid}-${app.name}`}>
          <span class="app-name" title={nameTip(app.name)}><DiskName text={app.name} /></span>
          <span class="app-value">{value(app)}</span>
          {app.quittable && (
            <ConfirmButton small label={t('health.quit', 'Quit')} confirmLabel={t('health.quitConfirm', 'Quit?')} onRun={() => onQuit(app)} />
          )}
        </li>
      ))}
    </ul>
  );
}

// Quits one app, shows the back end's message and refreshes the list shortly after.
export async function quitApp(app: AppUsage, show: ShowStatus, refresh: () => void): Promise<void> {
  try {
    const reply = await quitProcess(app.pid, app.name);
    show((reply as { message?: string })?.message ?? '');
    setTimeout(refresh, QUIT_REFRESH_MS);
  } catch (error) {
    show(failureMessage(error), 'bad');
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function freeRam(show: ShowStatus): Promise<void> {
  const before = (await getSystemSnapshot().catch(() => null)) as Snapshot | null;
  const reply = (await maintenancePurgeMemory()) as { status?: string };
  if (reply?.status === 'cancelled') return show(t('health.cancelledNothing', 'Cancelled — nothing changed.'));
  await sleep(PURGE_SETTLE_MS);
  const after = (await getSystemSnapshot().catch(() => null)) as Snapshot | null;
  if (before && after && after.memory.free - before.memory.free > 1048576) {
    return show(t('health.freedMemory', 'Freed {{gained}} — {{free}} free now.', {
      gained: formatBytes(after.memory.free - before.memory.free), free: formatBytes(after.memory.free),
    }));
  }
  if (after) return show(t('health.memoryTidy', 'Memory already tidy — {{free}} free.', { free: formatBytes(after.memory.free) }));
  show(t('health.freedInactive', 'Freed up inactive memory.'));
}

async function emptyTheTrash(show: ShowStatus): Promise<void> {
  try {
    const reply = (await emptyTrash()) as { bytes_reclaimed?: { Ok?: number; Err?: string } };
    const freed = reply?.bytes_reclaimed?.Ok;
    if (typeof freed !== 'number') return show(t('health.couldntEmptyTrash', 'Couldn’t empty Trash.'), 'bad');
    if (freed > 0) return show(t('health.emptiedTrash', 'Emptied Trash — freed {{size}}.', { size: formatBytes(freed) }));
    show(t('health.trashAlreadyEmpty', 'Trash is already empty.'));
  } catch {
    show(t('health.couldntEmptyTrash', 'Couldn’t empty Trash.'), 'bad');
  }
}

export function QuickActions({ show }: { show: ShowStatus }) {
  const [busy, setBusy] = useState<'ram' | 'trash' | null>(null);
  const run = (which: 'ram' | 'trash', action: () => Promise<void>, failure: string) => {
    setBusy(which);
    action()
      .catch(() => show(failure, 'bad'))
      .finally(() => setBusy(null));
  };
  return (
    <div class="quick-actions" role="group" aria-label={t('health.quickActions', 'Quick actions')}>
      <ConfirmButton label={t('health.freeRam', 'Free RAM')} confirm={false} icon="memory" busy={busy !== null}
        onRun={() => run('ram', () => freeRam(show), t('health.couldntFreeMemory', 'Couldn’t free memory.'))} />
      <ConfirmButton label={t('health.emptyTrash', 'Empty Trash')} confirmLabel={t('health.deleteForever', 'Delete forever?')}
        icon="trash" busy={busy !== null}
        onRun={() => run('trash', () => emptyTheTrash(show), t('health.couldntEmptyTrash', 'Couldn’t empty Trash.'))} />
      <ConfirmButton label={t('health.cleanJunk', 'Clean Junk')} confirm={false} icon="broom"
        onRun={() => void openMainView('junk').catch(() => {})} />
    </div>
  );
}

export function AutoCleanRow({ schedule, onSaved, show }: {
  schedule: CleanupSchedule | null;
  onSaved: (schedule: CleanupSchedule) => void;
  show: ShowStatus;
}) {
  const [armed, setArmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const on = schedule?.enabled === true;
  const save = async (enabled: boolean) => {
    const next = { ...(schedule ?? DEFAULT_SCHEDULE), enabled };
    setBusy(true);
    try {
      const reply = (await setCleanupSchedule(next)) as { helper_needed?: boolean; helper_authorized?: boolean };
      onSaved(next);
      if (!enabled) show(t('health.autoCleanOff', 'Auto-clean is off.'));
      else if (reply?.helper_needed && !reply?.helper_authorized)
        show(t('health.autoCleanNeedsApproval', 'Auto-clean on, but admin steps need approval in Brisklane.'));
      else show(t('health.autoCleanOn', 'Auto-clean is on.'));
    } catch {
      show(t('health.couldntChangeAutoClean', 'Couldn’t change auto-clean.'), 'bad');
    } finally {
      setBusy(false);
    }
  };
  const toggle = () => {
    if (on) return void save(false);
    if (armed) {
      clearTimeout(timer.current);
      setArmed(false);
      return void save(true);
    }
    setArmed(true);
    timer.current = setTimeout(() => setArmed(false), SWITCH_ARMED_MS);
  };
  const caption = armed
    ? t('health.autoCleanArmed', 'Turn on? {{desc}}. Tap again to confirm.', { desc: scheduleDescription(schedule ?? DEFAULT_SCHEDULE) })
    : on && schedule ? scheduleDescription(schedule) : t('health.off', 'Off');
  return (
    <div class="auto-clean">
      <Icon name="repeat" size={16} />
      <div class="auto-clean-text">
        <strong>{t('health.autoClean', 'Auto-clean')}</strong>
        <span class="muted">{caption}</span>
      </div>
      <PopoverSwitch on={on} onChange={toggle} label={t('health.autoClean', 'Auto-clean')} disabled={busy} />
    </div>
  );
}

export function Row({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="detail-row">
      <span class="muted">{label}</span>
      <span>{children}</span>
    </div>
  );
}
