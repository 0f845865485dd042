// After a crash, offers the report the back end recorded, one at a time; "Report a Problem"
// builds a manual one. Nothing is sent without the user pressing Send.

import { useEffect, useState } from 'preact/hooks';
import { checkPendingCrashes, createManualReport, deleteCrashReport, readCrashReport, sendCrashReport } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { t } from '../shared/i18n/i18n';
import { Modal } from '../shared/dialogs/Modal';

export const REPORT_PROBLEM_EVENT = 'jvq:report-problem';

interface ShownReport {
  id: string | null;
  json: string;
  manual: boolean;
}

const asText = (value: unknown): string => (typeof value === 'string' ? value : JSON.stringify(value, null, 2));

async function firstPending(): Promise<ShownReport | null> {
  const ids = await checkPendingCrashes();
  if (!Array.isArray(ids) || ids.length === 0 || typeof ids[0] !== 'string') return null;
  return { id: ids[0], json: asText(await readCrashReport(ids[0])), manual: false };
}

export function CrashReportDialog() {
  const [report, setReport] = useState<ShownReport | null>(null);
  const [note, setNote] = useState('');
  const [expanded, setExpanded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const show = (next: ShownReport | null) => {
    setReport(next);
    setNote('');
    setExpanded(false);
    setError(null);
  };

  const next = () => {
    show(null);
    firstPending().then(show, () => {});
  };

  useEffect(() => {
    firstPending().then(show, (failure) => console.error('Failed to check pending crashes:', failure));
    const onReportProblem = () =>
      createManualReport().then(
        (json) => show({ id: null, json: asText(json), manual: true }),
        (failure) => console.error('Failed to build report:', failure),
      );
    window.addEventListener(REPORT_PROBLEM_EVENT, onReportProblem);
    return () => window.removeEventListener(REPORT_PROBLEM_EVENT, onReportProblem);
  }, []);

  if (!report) return null;

  const dismiss = async () => {
    setBusy(true);
    if (report.id !== null) await deleteCrashReport(report.id).catch((failure) => console.error('Failed to delete report:', failure));
    setBusy(false);
    next();
  };

  const send = async () => {
    setBusy(true);
    setError(null);
    try {
      await sendCrashReport(report.id, report.json, note);
      setBusy(false);
      next();
    } catch (failure) {
      setBusy(false);
      setError(failureText(failure));
    }
  };

  return (
    <Modal>
      <div class="modal-card crash-report" role="dialog" aria-modal="true" aria-labelledby="crash-title">
        <h2 id="crash-title">{report.manual ? t('crash.manualTitle', 'Report a Problem') : t('crash.crashTitle', 'Brisklane quit unexpectedly')}</h2>
        <p class="muted">
          {report.manual
            ? t('crash.manualSubtitle', 'Tell us what went wrong and we’ll open an email to the developer with the details below.')
            : t('crash.crashSubtitle', 'Would you like to send a report? It opens an email to the developer — nothing is sent automatically.')}
        </p>
        <label class="crash-note">
          {t('crash.noteLabel', 'What were you doing? (optional)')}
          <textarea rows={4} value={note} placeholder={t('crash.notePlaceholder', 'e.g. I clicked Scan on my Downloads folder…')} onInput={(e) => setNote((e.currentTarget as HTMLTextAreaElement).value)} />
        </label>
        <button type="button" class="button" onClick={() => setExpanded(!expanded)}>
          {expanded ? t('crash.hidePreview', 'Hide what will be sent') : t('crash.showPreview', 'Preview what will be sent')}
        </button>
        {expanded && <pre class="crash-json">{report.json}</pre>}
        <p class="muted">{t('crash.privacyNote', 'Your home folder is replaced with “~”. No file names or scan results are included.')}</p>
        {error && (
          <p class="error-text" role="alert">
            {error}
          </p>
        )}
        <div class="modal-actions">
          <button type="button" class="button" disabled={busy} onClick={dismiss}>
            {report.manual ? t('common.cancel', 'Cancel') : t('crash.dontSend', 'Don’t Send')}
          </button>
          <button type="button" class="btn large primary" data-autofocus disabled={busy} onClick={send}>
            {t('crash.sendReport', 'Send Report')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
