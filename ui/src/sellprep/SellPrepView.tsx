// Sell or Give Away: a checklist for handing this Mac over. It reads the machine's state once to
// annotate the steps and opens the matching settings panes; it never changes anything itself.

import { useEffect, useState } from 'preact/hooks';
import { getSellPrepStatus, openSettingsPane } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatDate } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { safeLocalStorage } from '../shared/storage';
import {
  STEPS, clickStep, nextStep, openStep, readDone, toggleDone, writeDone,
  type OpenChoice, type SellPrepStatus, type SellPrepStep, type StepId,
} from './sellPrepModel';
import './sellprep.css';
import { wireDisplayText } from '../shared/names/wireNames';

const s = (key: string, text: string, values?: Record<string, string | number>) => t(`sellprep.${key}`, text, values);

const TITLES: Record<StepId, string> = {
  backup: 'Make a final backup',
  findmy: 'Turn off Find My Mac',
  signout: 'Sign out of your Apple Account',
  apps: 'Sign out of apps that count your computers',
  bluetooth: 'Unpair Bluetooth devices you are keeping',
  files: 'Look for files kept in other places',
  erase: 'Erase this Mac',
  drives: 'Erase external drives that go with the Mac',
};

const BODIES: Record<StepId, string> = {
  backup: "Copy anything you want to keep before you erase. Check that the backup opens, because a backup you can't restore is no backup.",
  findmy: "While Find My Mac is on, Activation Lock ties this Mac to your Apple Account and the next owner can't set it up. Brisklane can't read this setting, so check it yourself.",
  signout: 'Signing out removes your iCloud data and Messages from this Mac.',
  apps: 'Adobe, Microsoft 365, Music and others limit how many computers you can use. Sign out or deauthorise in each app.',
  bluetooth: "Unpair keyboards, mice and headphones you will take with you, or they may connect to the next owner's Mac.",
  files: 'Check folders outside Documents and Desktop, shared folders and other user accounts for files you want to keep.',
  erase: 'Open System Settings, General, Transfer or Reset, then Erase All Content and Settings. Do this last.',
  drives: 'Only for drives you are handing over too. Do not erase the drive that holds your final backup.',
};

const OPEN_LABELS: Partial<Record<StepId, string>> = {
  backup: 'Open Time Machine settings',
  findmy: 'Open Apple Account settings',
  signout: 'Open Apple Account settings',
  bluetooth: 'Open Bluetooth settings',
  erase: 'Open Transfer or Reset',
};

const stepTitle = (id: StepId) => s(`${id}.title`, TITLES[id]);

// The machine's fact beside a step, once the state has arrived.
function Annotation({ id, status }: { id: StepId; status: SellPrepStatus | null }) {
  if (!status) return null;
  switch (id) {
    case 'backup':
      return status.last_backup_secs == null ? (
        <span class="badge badge-review sellprep-note">{s('backup.none', 'No Time Machine backup found')}</span>
      ) : (
        <span class="muted sellprep-note">{s('backup.last', 'Last Time Machine backup: {{when}}', { when: formatDate(status.last_backup_secs) })}</span>
      );
    case 'signout':
      if (status.apple_account_signed_in == null) return null;
      return <span class="muted sellprep-note">{status.apple_account_signed_in ? s('signout.signedIn', 'Signed in') : s('signout.signedOut', 'Signed out')}</span>;
    case 'bluetooth':
      return <span class="muted sellprep-note">{status.bluetooth_devices.length > 0 ? status.bluetooth_devices.join(', ') : s('bluetooth.none', 'No paired devices found')}</span>;
    case 'drives':
      return (
        <span class="muted sellprep-note">
          {status.external_volumes.length > 0 ? status.external_volumes.map((v) => wireDisplayText(v.name)).join(', ') : s('drives.none', 'No external drives connected')}
        </span>
      );
    default:
      return null;
  }
}

export function SellPrepView() {
  const [done, setDone] = useState<StepId[]>(() => readDone(safeLocalStorage()));
  const [choice, setChoice] = useState<OpenChoice>({ kind: 'auto' });
  const [status, setStatus] = useState<SellPrepStatus | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    getSellPrepStatus().then((reply) => setStatus(reply as SellPrepStatus), () => {}); // no annotations on failure
  }, []);

  const store = (list: StepId[]) => {
    setDone(list);
    writeDone(safeLocalStorage(), list);
  };
  const next = nextStep(done);
  const open = openStep(choice, done);

  const openPane = (pane: string) => {
    setError(null);
    openSettingsPane(pane).catch((failure) => setError(failureText(failure)));
  };

  const renderStep = (step: SellPrepStep, index: number) => {
    const ticked = done.includes(step.id);
    const isOpen = open === step.id;
    const classes = ['sellprep-step', ticked && 'is-done', step.id === next && 'is-next', isOpen && 'is-open'].filter(Boolean).join(' ');
    return (
      <li class={classes} data-step={step.id}>
        <button type="button" class="sellprep-head" aria-expanded={isOpen} onClick={() => setChoice(clickStep(choice, done, step.id))}>
          <span class="sellprep-mark" aria-hidden="true">{ticked ? '✓' : index + 1}</span>
          <span class="sellprep-title">{stepTitle(step.id)}</span>
          {step.id === next && <span class="badge badge-next">{t('audit.nextStep', 'Next step')}</span>}
          {step.optional && <span class="badge">{s('optional', 'Optional')}</span>}
          <Annotation id={step.id} status={status} />
          <span class="sellprep-chevron" aria-hidden="true">{isOpen ? '▾' : '▸'}</span>
        </button>
        {isOpen && (
          <div class="sellprep-body">
            <p>{s(`${step.id}.body`, BODIES[step.id])}</p>
            <div class="sellprep-actions">
              {step.pane && (
                <button type="button" class="button button-primary" onClick={() => openPane(step.pane as string)}>
                  {s(`${step.id}.open`, OPEN_LABELS[step.id] ?? '')}
                </button>
              )}
              <button type="button" class="button" data-testid="sellprep-toggle" onClick={() => store(toggleDone(done, step.id))}>
                {ticked ? s('markUndone', 'Undo') : s('markDone', "I've done this")}
              </button>
            </div>
          </div>
        )}
      </li>
    );
  };

  return (
    <div class="view sellprep-view">
      <PageHeader
        title={s('title', 'Sell or Give Away')}
        subtitle={s('subtitle', 'What to do before this Mac goes to someone else')}
        actions={
          <button
            type="button"
            class="button"
            disabled={done.length === 0}
            onClick={() => {
              store([]);
              setChoice({ kind: 'auto' });
            }}
          >
            {s('startAgain', 'Start again')}
          </button>
        }
      />
      <ErrorBanner>{error}</ErrorBanner>
      <section class="card sellprep-progress">
        <p data-testid="sellprep-count">{s('progress', '{{done}} of {{total}} steps done', { done: done.length, total: STEPS.length })}</p>
        <progress max={STEPS.length} value={done.length} />
        <p class="muted" data-testid="sellprep-next">
          {next ? s('next', 'Next: {{step}}', { step: stepTitle(next) }) : s('allDone', 'All steps done. This Mac is ready to hand over.')}
        </p>
      </section>
      <ol class="card sellprep-steps">{STEPS.map(renderStep)}</ol>
      <p class="muted sellprep-footer">
        {s('footer', 'Your ticks are remembered on this Mac only. Brisklane never erases, signs out or unpairs anything by itself.')}
      </p>
    </div>
  );
}
