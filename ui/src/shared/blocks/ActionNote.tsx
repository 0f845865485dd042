// A short note that opens into its explanation: the summary line with "Details", then the text.

import type { ComponentChildren } from 'preact';
import { t } from '../i18n/i18n';

export function ActionNote({ summary, children }: { summary: ComponentChildren; children: ComponentChildren }) {
  return (
    <details class="action-note">
      <summary>
        <span class="action-note-summary">{summary}</span>
        <span class="action-note-details">{t('audit.details', 'Details')}</span>
      </summary>
      <p>{children}</p>
    </details>
  );
}
