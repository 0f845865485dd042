// The About tab: the version, the build date, feedback and the maker's pages.

import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../shared/shell/bridge';
import { t } from '../shared/i18n/i18n';
import { REPORT_PROBLEM_EVENT } from '../crash/CrashReportDialog';
import { WEB_SERVICE_BASE } from '../shared/scan/usageReport';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';

const a = (key: string, text: string) => t(`settings.about.${key}`, text);
const BUILD_DATE = '2026-12-09';

const openExternalUrl = (url: string) => void window.open(url, '_blank', 'noopener');

export function AboutTab({ updateError, updateButton }: { updateError?: string | null; updateButton?: ComponentChildren }) {
  const [version, setVersion] = useState('…');
  useEffect(() => {
    invoke('shell:app_version').then((v) => setVersion(typeof v === 'string' ? v : 'unknown'), () => setVersion('unknown'));
  }, []);
  return (
    <section class="card settings-section" data-testid="settings-about">
      <h2>{a('heading', 'About Brisklane')}</h2>
      <p>
        <strong>{a('version', 'Version:')}</strong> <span data-testid="app-version">{version}</span>
      </p>
      <p>
        <strong>{a('buildDate', 'Build Date:')}</strong> {BUILD_DATE}
      </p>
      {updateButton && <div class="settings-row">{updateButton}</div>}
      <ErrorBanner>{updateError}</ErrorBanner>
      <div class="settings-row">
        <button type="button" class="button" onClick={() => window.dispatchEvent(new CustomEvent(REPORT_PROBLEM_EVENT))}>
          {a('support', 'Support & Feedback')}
        </button>
      </div>
      <div class="settings-row">
        <button type="button" class="button" onClick={() => openExternalUrl(WEB_SERVICE_BASE)}>{a('website', 'Website')}</button>
        <button type="button" class="button" onClick={() => openExternalUrl(`${WEB_SERVICE_BASE}/privacy`)}>{a('privacy', 'Privacy Policy')}</button>
        <button type="button" class="button" onClick={() => openExternalUrl(`${WEB_SERVICE_BASE}/terms`)}>{a('terms', 'Terms of Service')}</button>
      </div>
    </section>
  );
}
