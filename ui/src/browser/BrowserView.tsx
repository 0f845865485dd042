// Browser Privacy Sweep: per browser, the history, cookies, caches and site storage it keeps,
// and the chosen categories moved to the Trash after a confirmation. The scan's result lives in
// the shell's runner, so it survives navigation.

import '../privacy/privacy.css';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { scanBrowserPrivacy, sweepBrowserPaths } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { PageHeader } from '../shared/blocks/PageHeader';
import { ActionFooter } from '../shared/blocks/ActionFooter';
import { AppAvatar } from '../shared/blocks/AppAvatar';
import { EmptyState } from '../shared/blocks/EmptyState';
import { ScanProgress } from '../shared/blocks/ScanProgress';
import { TriCheckbox } from '../shared/blocks/TriCheckbox';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { askConfirm } from '../shared/dialogs/ConfirmDialog';
import { announceCleaned } from '../shared/review/reviewPrompt';
import { ScanRunner } from '../shared/scan/scanRunner';
import {
  browserDisplayName, browserTotal, isKept, selectAllState, selectionKey, setAllSweepable, sweepableCategories, sweepSummary,
  type BrowserPrivacyReport, type BrowserSelection, type PrivacyCategory,
} from './browserModel';

const scan = () => scanBrowserPrivacy() as Promise<BrowserPrivacyReport[]>;

function categoryCaption(category: PrivacyCategory): string | null {
  if (category.kept === 'bookmarks')
    return t('browser.keptBookmarks', 'Kept: this browser stores your bookmarks in the same file as your history, so sweeping it would delete them. Clear the history in the browser itself.');
  if (category.id === 'cookies') return t('browser.captionCookies', 'Clearing cookies logs you out of websites.');
  if (category.id === 'history') return t('browser.captionHistory', 'Clearing history removes your browsing record.');
  return null;
}

function BrowserCard(props: {
  report: BrowserPrivacyReport;
  selection: BrowserSelection;
  busy: boolean;
  onToggle: (report: BrowserPrivacyReport, category: PrivacyCategory) => void;
}) {
  const { report, selection, busy } = props;
  const name = browserDisplayName(report.browser);
  return (
    <section class="card browser-card" data-testid="browser-card" data-browser={report.browser}>
      <div class="browser-card-head">
        <AppAvatar name={name} png={report.icon_png} compact />
        <span class="browser-card-name">{name}</span>
        <span class="browser-card-size">{formatBytes(browserTotal(report))}</span>
      </div>
      {report.running && <p class="browser-quit">{t('audit.quitBrowser', 'Quit {{name}} to continue', { name })}</p>}
      {report.categories.length === 0 ? (
        <p class="muted">{t('browser.noSweepable', 'No sweepable data found.')}</p>
      ) : (
        <ul class="browser-categories">
          {report.categories.map((category) => {
            const caption = categoryCaption(category);
            const kept = isKept(category);
            return (
              <li class="browser-category" data-category={category.id} data-kept={kept ? category.kept : undefined}>
                <label>
                  <input
                    type="checkbox"
                    checked={!kept && selection[selectionKey(report, category)] === true}
                    disabled={kept || report.running || busy}
                    onChange={() => props.onToggle(report, category)}
                  />
                  <span>
                    {category.label}
                    {caption && <span class="muted browser-category-caption">{caption}</span>}
                  </span>
                </label>
                <span class="browser-category-size">{formatBytes(category.size)}</span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function BrowserView({ runner: shellRunner }: { runner?: ScanRunner<BrowserPrivacyReport[]> }) {
  const runner = useMemo(() => shellRunner ?? new ScanRunner<BrowserPrivacyReport[]>('browser'), [shellRunner]);
  const scanning = runner.scanning.value;
  const result = runner.result.value;
  const scanError = runner.error.value;
  const [selection, setSelection] = useState<BrowserSelection>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const reports = result ?? [];
  const summary = sweepSummary(reports, selection);
  const sweepableCount = sweepableCategories(reports).length;
  const anyCategory = reports.some((r) => r.categories.length > 0);

  const runScan = () => {
    setNotice(null);
    void runner.run(scan, () => setSelection({}));
  };

  useEffect(() => {
    if (runner.result.value === null && !runner.scanning.value) runScan();
  }, [runner]);

  const sweep = async () => {
    if (summary.paths.length === 0) return;
    const amount = formatBytes(summary.bytes);
    const confirmed = await askConfirm({
      title: t('browser.confirmTitle', 'Move browser data to the Trash?'),
      message: t(
        'browser.confirmMessage',
        'This frees about {{amount}}. Items go to the system Trash and can be restored until you empty it. Clearing cookies logs you out of sites; clearing history removes your browsing record.',
        { amount },
      ),
      confirmLabel: t('browser.moveToTrash', 'Move to Trash'),
      tone: 'danger',
      trashAction: true,
    });
    if (!confirmed) return;
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      await sweepBrowserPaths(summary.paths);
      announceCleaned(summary.bytes);
      setNotice(t('browser.sweptNotice', 'Selected browser data moved to Trash (recoverable).'));
      runner.setResult(await scan());
      setSelection({});
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const toggle = (report: BrowserPrivacyReport, category: PrivacyCategory) => {
    if (isKept(category)) return;
    const key = selectionKey(report, category);
    setSelection({ ...selection, [key]: selection[key] !== true });
  };

  const scanLabel = scanning ? t('browser.scanning', 'Scanning…') : result ? t('common.refresh', 'Refresh') : t('common.scan', 'Scan');
  const allState = selectAllState(reports, selection);
  const shownError = error ?? scanError;

  let body;
  if (!result)
    body = <ScanProgress label={t('browser.scanningLabel', 'Scanning browser data…')} elapsedMs={runner.elapsedMs.value} />;
  else if (!anyCategory)
    body = <EmptyState variant="zero-junk" title={t('browser.nothingTitle', 'Nothing to Sweep')} body={t('browser.nothingBody', 'No removable browser privacy data was found.')} />;
  else
    body = (
      <>
        {reports.some((r) => !r.running) && (
          <label class="select-all">
            <TriCheckbox
              state={allState}
              aria-label={t('browser.selectAllAria', 'Select all browser data')}
              disabled={busy || sweepableCount === 0}
              onChange={() => setSelection(setAllSweepable(reports, allState !== 'all'))}
            />
            {t('common.selectAll', 'Select all')}{' '}
            <span class="muted">{t('browser.selectedCount', '({{sel}} / {{total}} selected)', { sel: summary.count, total: sweepableCount })}</span>
          </label>
        )}
        <div class="browser-cards">
          {reports.map((report) => (
            <BrowserCard report={report} selection={selection} busy={busy} onToggle={toggle} />
          ))}
        </div>
      </>
    );

  return (
    <div class="view browser-view">
      <PageHeader
        title={t('browser.title', 'Browser Privacy Sweep')}
        subtitle={t('browser.subtitle', 'Review browsing data across Safari, Chrome, and Firefox. Nothing is removed until you confirm.')}
        actions={
          <button type="button" class="button button-primary" data-scan-action disabled={scanning || busy} onClick={runScan}>
            {scanLabel}
          </button>
        }
      />
      <p class="muted browser-hint">
        {t(
          'browser.hint',
          'Cache is the safest category. Cookies and History stay unchecked until you opt in because clearing them logs you out of sites and erases your browsing record. Quit a browser before sweeping its data.',
        )}
      </p>
      <ErrorBanner testId="browser-error">{shownError}</ErrorBanner>
      {notice && (
        <div class="banner banner-info" role="status" data-testid="browser-notice">
          {notice}
        </div>
      )}
      {body}
      {result && anyCategory && (
        <ActionFooter
          summary={
            <>
              {t('browser.categoriesSelected', summary.count === 1 ? '{{count}} category selected' : '{{count}} categories selected', { count: summary.count })} ·{' '}
              {formatBytes(summary.bytes)}
            </>
          }
        >
          <button type="button" class="btn large danger" disabled={busy || summary.paths.length === 0} onClick={() => void sweep()} data-testid="browser-sweep">
            {busy ? t('browser.movingToTrash', 'Moving to Trash…') : t('browser.moveToTrashAmount', 'Move to Trash ({{amount}})', { amount: formatBytes(summary.bytes) })}
          </button>
        </ActionFooter>
      )}
    </div>
  );
}
