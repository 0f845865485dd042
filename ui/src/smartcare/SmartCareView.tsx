// Smart Care: the one-click sequence with its steps shown live, five single maintenance tasks,
// and the switch for the helper that runs the DNS flush and the memory purge without a prompt.

import './smartcare.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  installMaintenanceHelper, maintenanceClearPurgeable, maintenanceFlushDns, maintenanceHelperStatus, maintenancePurgeMemory,
  maintenanceRebuildSpotlight, maintenanceReindexMail, runSmartCare, uninstallMaintenanceHelper,
} from '../shared/commands/wrappers';
import { onSmartCareProgress } from '../shared/commands/invoke';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { Icon } from '../shared/theme/icons';
import { CLEANED_EVENT } from '../shared/review/reviewPrompt';
import { badgeTracker } from '../badges/badgeTracker';
import {
  applyProgress, pendingSteps, readMaintenanceResult, readResult, skippedHintCount,
  type MaintenanceResult, type SmartCareResult, type SmartCareStep, type StepStatus,
} from './smartCareModel';

const DONE_MS = 2000;

interface TaskCard {
  id: string;
  label: [string, string];
  hint: [string, string];
  done: [string, string];
  run: () => Promise<unknown>;
}

const TASKS: TaskCard[] = [
  { id: 'flush-dns', label: ['flushDns', 'Flush DNS'], hint: ['flushDnsHint', 'Clear the macOS DNS resolver cache.'], done: ['flushDnsDone', 'DNS Flushed'], run: maintenanceFlushDns },
  { id: 'rebuild-spotlight', label: ['rebuildSpotlight', 'Rebuild Spotlight'], hint: ['rebuildSpotlightHint', 'Re-index the boot volume for accurate search.'], done: ['rebuildSpotlightDone', 'Spotlight Rebuilding'], run: maintenanceRebuildSpotlight },
  { id: 'purge-memory', label: ['purgeMemory', 'Purge Memory'], hint: ['purgeMemoryHint', 'Free inactive memory back to the system.'], done: ['purgeMemoryDone', 'Memory Purged'], run: maintenancePurgeMemory },
  { id: 'clear-purgeable', label: ['clearPurgeable', 'Clear Purgeable Space'], hint: ['clearPurgeableHint', 'Thin local snapshots so macOS can reclaim purgeable space.'], done: ['clearPurgeableDone', 'Purgeable Cleared'], run: maintenanceClearPurgeable },
  { id: 'reindex-mail', label: ['reindexMail', 'Reindex Mail'], hint: ['reindexMailHint', "Rebuild Mail's search index. Quit Mail first; needs Full Disk Access. Messages are not touched."], done: ['reindexMailDone', 'Mail Index Reset'], run: maintenanceReindexMail },
];

const sc = (key: string, text: string, params?: Record<string, unknown>) => t(`smartcare.${key}`, text, params);

const STEP_TEXT: Record<string, [string, string]> = {
  'clear-caches': ['stepClearCaches', 'Clearing caches & logs'],
  'empty-trash': ['stepEmptyTrash', 'Emptying the Trash'],
  'flush-dns': ['stepFlushDns', 'Flushing DNS cache'],
  'purge-memory': ['stepPurgeMemory', 'Purging inactive memory'],
};
const stepLabel = (step: SmartCareStep) => (STEP_TEXT[step.step] ? sc(...STEP_TEXT[step.step]) : step.label);

function statusWord(status: StepStatus): string {
  if (status === 'running') return sc('statusRunning', 'Running…');
  if (status === 'pending') return sc('statusWaiting', 'Waiting');
  if (status === 'done') return t('common.done', 'Done');
  if (status === 'skipped') return t('common.skipped', 'Skipped');
  return t('common.failed', 'Failed');
}

function StepNote({ step }: { step: SmartCareStep }) {
  if (step.status === 'done' && step.bytes_reclaimed > 0) return <>{sc('freedBytes', 'Freed {{size}}', { size: formatBytes(step.bytes_reclaimed) })}</>;
  return <>{statusWord(step.status)}</>;
}

function Summary({ result }: { result: SmartCareResult }) {
  const counts = [sc('countCompleted', '{{count}} completed', { count: result.steps_done })];
  if (result.steps_skipped > 0) counts.push(sc('countSkipped', '{{count}} skipped', { count: result.steps_skipped }));
  if (result.steps_failed > 0) counts.push(sc('countFailed', '{{count}} failed', { count: result.steps_failed }));
  const skipped = skippedHintCount(result);
  return (
    <section class="card" data-testid="smartcare-summary">
      <div class="smartcare-total">{formatBytes(result.total_reclaimed)}</div>
      <div class="muted">{sc('totalReclaimed', 'Total reclaimed')}</div>
      <p data-testid="smartcare-counts">{counts.join(' · ')}</p>
      <h3>{sc('cleanupSummary', 'Cleanup Summary')}</h3>
      <table class="smartcare-table">
        <thead>
          <tr>
            <th>{sc('colStep', 'Step')}</th>
            <th>{sc('colStatus', 'Status')}</th>
            <th>{sc('colReclaimed', 'Reclaimed')}</th>
          </tr>
        </thead>
        <tbody>
          {result.steps.map((step) => (
            <tr data-step={step.step} data-status={step.status}>
              <td>{stepLabel(step)}</td>
              <td>
                <span class={`badge badge-${step.status === 'done' ? 'safe' : 'review'}`}>{statusWord(step.status)}</span>
              </td>
              <td>{step.status === 'done' && step.bytes_reclaimed > 0 ? formatBytes(step.bytes_reclaimed) : '—'}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {skipped > 0 && (
        <p class="muted" data-testid="smartcare-skipped-hint">
          {sc('skippedHint', skipped === 1 ? '{{count}} step skipped — no changes were made.' : '{{count}} steps skipped — no changes were made.', { count: skipped })}
        </p>
      )}
    </section>
  );
}

function HelperCard() {
  const [installed, setInstalled] = useState<boolean | null>(null);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    // A failed status check names what is wrong (a helper folder someone else may now write).
    maintenanceHelperStatus().then((on) => setInstalled(on === true), (failure) => {
      setInstalled(null);
      setError(failureText(failure));
    });
  }, []);

  const change = async (install: boolean) => {
    setWorking(true);
    setError(null);
    try {
      if (install) setInstalled((await installMaintenanceHelper()) === true);
      else if ((await uninstallMaintenanceHelper()) === true) setInstalled(false);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setWorking(false);
    }
  };

  return (
    <section class="card smartcare-helper" data-testid="smartcare-helper">
      <h3>
        {sc('skipPasswordPrompts', 'Skip password prompts')}{' '}
        {installed !== null && (
          <span class={`badge ${installed ? 'badge-safe' : ''}`} data-testid="helper-badge">
            {installed ? sc('helperActive', 'Active') : sc('helperOff', 'Off')}
          </span>
        )}
      </h3>
      <p>
        {sc('helperHint', 'Authorize once so Smart Care can flush DNS and purge memory without asking for your password every time. This installs a small, admin-only maintenance helper and a narrowly-scoped rule that lets it run those two tasks (and nothing else), which you can turn off here anytime.')}
      </p>
      <p class="muted">
        <RichText
          k="smartcare.helperTouchIdTip"
          def="Tip: the one-time prompt uses <1>Touch ID</1> automatically if you've enabled it for administrator prompts in <3>System Settings → Touch ID & Password</3>."
          tags={{ 1: 'strong', 3: 'em' }}
        />
      </p>
      <ErrorBanner>{error}</ErrorBanner>
      {installed ? (
        <button type="button" class="button" disabled={working} title={sc('disableHelperTip', 'Remove the passwordless rule — Smart Care will prompt again')} onClick={() => void change(false)}>
          {working ? sc('working', 'Working…') : t('common.disable', 'Disable')}
        </button>
      ) : (
        <button type="button" class="button button-primary" disabled={working} title={sc('grantOnceTip', 'Grant admin once so Smart Care stops prompting')} onClick={() => void change(true)}>
          {working ? sc('working', 'Working…') : sc('grantOnce', 'Grant once')}
        </button>
      )}
    </section>
  );
}

function TaskCards() {
  const [results, setResults] = useState<Record<string, MaintenanceResult>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [done, setDone] = useState<Record<string, boolean>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);

  const showDone = (id: string) => {
    clearTimeout(timers.current.get(id));
    setDone((d) => ({ ...d, [id]: true }));
    timers.current.set(id, setTimeout(() => setDone((d) => ({ ...d, [id]: false })), DONE_MS));
  };

  const run = async (task: TaskCard) => {
    setBusy(task.id);
    setErrors((e) => ({ ...e, [task.id]: '' }));
    try {
      const result = readMaintenanceResult(await task.run());
      if (result) {
        setResults((r) => ({ ...r, [task.id]: result }));
        if (result.status !== 'cancelled') showDone(task.id);
      }
    } catch (failure) {
      setErrors((e) => ({ ...e, [task.id]: failureText(failure) }));
    } finally {
      setBusy((current) => (current === task.id ? null : current));
    }
  };

  return (
    <div class="smartcare-tasks">
      {TASKS.map((task) => {
        const result = results[task.id];
        const showingDone = done[task.id] === true;
        return (
          <section class="card smartcare-task" data-task={task.id}>
            <h3>{sc(...task.label)}</h3>
            <p class="muted">{sc(...task.hint)}</p>
            {result && (
              <p data-testid="task-outcome">{result.status === 'cancelled' ? sc('cancelledNoChanges', 'Cancelled — no changes made') : result.message}</p>
            )}
            <ErrorBanner>{errors[task.id]}</ErrorBanner>
            <button
              type="button"
              class={showingDone ? 'button button-primary' : 'button'}
              disabled={busy === task.id || showingDone}
              onClick={() => void run(task)}
            >
              {busy === task.id ? sc('working', 'Working…') : showingDone ? <><Icon name="check" /> {sc(...task.done)}</> : sc(...task.label)}
            </button>
          </section>
        );
      })}
    </div>
  );
}

export interface SmartCareViewProps {
  autoRun?: boolean;
  onAutoRunHandled?: () => void;
}

export function SmartCareView({ autoRun = false, onAutoRunHandled }: SmartCareViewProps) {
  const [steps, setSteps] = useState<SmartCareStep[]>(pendingSteps);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<SmartCareResult | null>(null);

  const run = async () => {
    setRunning(true);
    setError(null);
    setResult(null);
    setSteps(pendingSteps());
    const unlisten = onSmartCareProgress((payload) => setSteps((current) => applyProgress(current, payload)));
    try {
      const started = Date.now();
      const finished = readResult(await runSmartCare());
      setResult(finished);
      if (finished) void badgeTracker.onScanCompleted('smart_care', finished, (Date.now() - started) / 1000);
      if (finished && finished.total_reclaimed > 0)
        window.dispatchEvent(new CustomEvent(CLEANED_EVENT, { detail: { bytes: finished.total_reclaimed } }));
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      unlisten();
      setRunning(false);
    }
  };

  // The menu-bar entry asks for one run; it waits while a run goes or a result is shown.
  useEffect(() => {
    if (!autoRun || running || result) return;
    onAutoRunHandled?.();
    void run();
  }, [autoRun, running, result]);

  return (
    <div class="view smartcare-view">
      <PageHeader
        title={sc('title', 'Smart Care')}
        subtitle={sc('subtitle', 'Give your Mac a quick tune-up in one click, or run individual maintenance tasks below.')}
      />
      <section class="card smartcare-hero">
        <Icon name="leaf" size={32} />
        <div>
          <h2>{sc('heroHeading', '1-Click Smart Care')}</h2>
          <p class="muted">{sc('heroDesc', 'Clear clutter, refresh system caches, empty the Trash, and free up inactive memory.')}</p>
        </div>
        <button type="button" class="button button-primary" disabled={running} onClick={() => void run()} data-testid="run-smart-care">
          {running ? sc('runningSmartCare', 'Running Smart Care…') : sc('runSmartCare', 'Run Smart Care')}
        </button>
        <ErrorBanner testId="smartcare-error">{error}</ErrorBanner>
      </section>
      {running && (
        <ol class="smartcare-steps card" aria-label={sc('progressAria', 'Smart Care progress')} data-testid="smartcare-steps">
          {steps.map((step) => (
            <li class="smartcare-step" data-step={step.step} data-status={step.status}>
              <span class="smartcare-dot" aria-hidden="true" />
              <span>{stepLabel(step)}</span>
              <span class="muted">
                <StepNote step={step} />
              </span>
            </li>
          ))}
        </ol>
      )}
      {!running && result && <Summary result={result} />}
      <h2>{sc('maintenance', 'Maintenance')}</h2>
      <p class="muted">{sc('maintenanceDesc', 'Run individual system tasks on demand. Each may prompt for permission; cancelling the prompt leaves your Mac untouched.')}</p>
      <HelperCard />
      <TaskCards />
    </div>
  );
}
