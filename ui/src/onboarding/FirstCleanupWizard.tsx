// The first-run dialog: a quick read-only junk scan that recommends the rebuildable caches and
// logs it finds, or, in its access-only form, the steps to grant Full Disk Access. The shell
// decides when it shows and what its callbacks do; the scan and the access checks run here.

import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { checkFullDiskAccess, openFullDiskAccessSettings, scanSystemJunk } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Modal } from '../shared/dialogs/Modal';
import { ScanProgress } from '../shared/blocks/ScanProgress';
import { ScanRunner } from '../shared/scan/scanRunner';
import { Icon } from '../shared/theme/icons';
import { onMacOS } from '../shared/platform';
import type { JunkCategory } from '../junk/junkModel';
import { resultTexts, summarizeResult, wizardStep, type WizardStep } from './wizardModel';

export interface FirstCleanupWizardProps {
  accessOnly?: boolean;
  hasFullDiskAccess: boolean | null; // null: not known yet
  onGranted: () => void;
  onSkip: () => void;
  onFinish: () => void;
  onReview: (categories: JunkCategory[], limited: boolean) => void;
  onExplore: () => void;
}

const headings: Readonly<Record<Exclude<WizardStep, 'result'>, [string, string]>> = {
  access: ['onboarding.fdaTitle', 'Grant Full Disk Access'],
  scanning: ['firstCleanup.scanningTitle', 'Looking for cleanup options'],
  error: ['firstCleanup.errorTitle', 'The quick scan couldn’t finish'],
  welcome: ['firstCleanup.welcome', 'Free up space on your Mac'],
};
// The welcome names the computer as its owner calls it: a Mac only on macOS.
const welcomeElsewhere: [string, string] = ['firstCleanup.welcomeComputer', 'Free up space on your computer'];

const Link = ({ label, disabled, onClick }: { label: string; disabled?: boolean; onClick: () => void }) => (
  <button type="button" class="link-button" disabled={disabled} onClick={onClick}>
    {label}
  </button>
);

export function FirstCleanupWizard(props: FirstCleanupWizardProps) {
  const { accessOnly = false, hasFullDiskAccess } = props;
  const runner = useMemo(() => new ScanRunner<JunkCategory[]>('junk'), []);
  const [accessShown, setAccessShown] = useState(accessOnly);
  const [settingsOpened, setSettingsOpened] = useState(false);
  const [checking, setChecking] = useState(false);
  const [accessError, setAccessError] = useState<string | null>(null);
  const [limited, setLimited] = useState(false);
  const heading = useRef<HTMLHeadingElement>(null);

  const result = runner.result.value;
  const scanError = runner.error.value;
  const step = wizardStep({ accessShown, scanning: runner.scanning.value, error: scanError, result });
  const summary = result ? summarizeResult(result) : null;

  useEffect(() => heading.current?.focus(), [step]);
  useEffect(() => () => runner.cancel(), [runner]);

  const close = () => {
    runner.cancel();
    props.onFinish();
  };

  const startScan = () => {
    setLimited(hasFullDiskAccess !== true);
    void runner.run((scanId) => scanSystemJunk(false, scanId) as Promise<JunkCategory[]>);
  };

  const openSettings = () => {
    setAccessError(null);
    openFullDiskAccessSettings().then(
      () => setSettingsOpened(true),
      (failure) => setAccessError(failureText(failure)),
    );
  };

  const checkAgain = async () => {
    setChecking(true);
    setAccessError(null);
    try {
      if ((await checkFullDiskAccess()) === true) {
        props.onGranted();
        if (accessOnly) props.onFinish();
        else setAccessShown(false);
      } else {
        setAccessError(t('onboarding.fdaNotYet', 'Full Disk Access isn’t enabled yet. Make sure the app is toggled on in System Settings — you may need to quit and reopen it after granting.'));
      }
    } catch (failure) {
      setAccessError(failureText(failure));
    } finally {
      setChecking(false);
    }
  };

  const title =
    step === 'result' && summary
      ? resultTexts[summary.kind].title
      : step === 'welcome' && !onMacOS()
        ? welcomeElsewhere
        : headings[step as Exclude<WizardStep, 'result'>];
  const symbol = step === 'access' ? 'unlock' : step === 'result' ? 'check' : 'broom';
  const later = <Link label={t('firstCleanup.later', 'Explore on my own')} onClick={close} />;

  let body;
  if (step === 'access')
    body = (
      <>
        <p>{t('firstCleanup.accessBody', 'Full Disk Access lets Brisklane include protected folders in its scans. In System Settings, turn on access for Brisklane, then return here.')}</p>
        {accessError && <p class="hint hint-error" role="alert">{accessError}</p>}
        <div class="wizard-actions">
          {settingsOpened ? (
            <>
              <button type="button" class="btn large primary" disabled={checking} onClick={checkAgain}>
                {checking ? t('onboarding.checking', 'Checking…') : t('onboarding.checkAgain', 'Check Again')}
              </button>
              <button type="button" class="button" disabled={checking} onClick={openSettings}>
                {t('firstCleanup.openSettings', 'Open System Settings')}
              </button>
            </>
          ) : (
            <button type="button" class="btn large primary" disabled={checking} onClick={openSettings}>
              {t('firstCleanup.openSettings', 'Open System Settings')}
            </button>
          )}
        </div>
        {accessOnly ? (
          <Link
            label={t('onboarding.continueLimited', 'Continue with limited access')}
            disabled={checking}
            onClick={() => {
              props.onSkip();
              props.onFinish();
            }}
          />
        ) : (
          <Link label={t('common.back', 'Back')} disabled={checking} onClick={() => setAccessShown(false)} />
        )}
      </>
    );
  else if (step === 'scanning')
    body = (
      <>
        <p>{t('firstCleanup.scanningBody', 'Checking caches, logs, and other common sources of clutter.')}</p>
        <ScanProgress label={t('firstCleanup.scanningLabel', 'Quick scan in progress')} elapsedMs={runner.elapsedMs.value} onCancel={() => runner.cancel()} />
      </>
    );
  else if (step === 'error')
    body = (
      <>
        <p>{t('firstCleanup.errorBody', 'Run the scan again or continue to the app.')}</p>
        <p class="hint hint-error" role="alert">{scanError}</p>
        <div class="wizard-actions">
          <button type="button" class="btn large primary" onClick={startScan}>
            {t('common.retry', 'Try Again')}
          </button>
        </div>
        {later}
      </>
    );
  else if (step === 'result' && result && summary) {
    const texts = resultTexts[summary.kind];
    body = (
      <>
        {summary.kind === 'recommended' && (
          <p class="wizard-amount" data-testid="wizard-amount">
            <strong>{formatBytes(summary.recommendedBytes)}</strong> <span class="muted">{t('firstCleanup.estimate', 'estimated size of recommended items')}</span>
          </p>
        )}
        <p>{t(texts.body[0], texts.body[1])}</p>
        {limited && <p class="muted">{t('firstCleanup.limited', 'This scan had limited access to protected folders.')}</p>}
        <div class="wizard-actions">
          {texts.action === 'review' ? (
            <button type="button" class="btn large primary" onClick={() => props.onReview(result, limited)}>
              {t('firstCleanup.review', 'Continue to Cleanup')}
            </button>
          ) : (
            <button type="button" class="btn large primary" onClick={props.onExplore}>
              {t('firstCleanup.largeFiles', 'Open Large Files')}
            </button>
          )}
        </div>
        {later}
      </>
    );
  } else
    body = (
      <>
        <p>{t('firstCleanup.welcomeBody', 'Run a quick scan for rebuildable caches and logs. You’ll see what Brisklane recommends and decide what goes to Trash.')}</p>
        <p class="muted">{t('firstCleanup.readOnly', 'The scan only reads files. You approve any cleanup.')}</p>
        <div class="wizard-actions">
          <button type="button" class="btn large primary" onClick={startScan}>
            {t('firstCleanup.start', 'Start Quick Scan')}
          </button>
        </div>
        {later}
        {hasFullDiskAccess !== true && <Link label={t('firstCleanup.accessOption', 'Set up Full Disk Access')} onClick={() => setAccessShown(true)} />}
      </>
    );

  return (
    <Modal onDismiss={close} dismissOnOverlay={false}>
      <div class="modal-card onboarding-wizard" role="dialog" aria-modal="true" aria-labelledby="first-cleanup-title" data-step={step} data-testid="first-cleanup-wizard">
        <Icon name={symbol} size={32} class="wizard-symbol" />
        <h2 id="first-cleanup-title" ref={heading} tabIndex={-1}>
          {t(title[0], title[1])}
        </h2>
        {body}
      </div>
    </Modal>
  );
}
