// One line saying what the last scan covered, with the button that shows or hides the scan
// settings it summarises.

import { t } from '../i18n/i18n';
import { wireDisplayText } from '../names/wireNames';

export interface ScanScopeSummaryProps {
  folders: readonly string[];
  options?: string;
  expanded: boolean;
  onToggle: () => void;
  id: string;
}

export function ScanScopeSummary({ folders, options, expanded, onToggle, id }: ScanScopeSummaryProps) {
  const scope = folders.map(wireDisplayText).join(' · ');
  return (
    <div class="scan-scope">
      <span class="scan-scope-text" title={scope}>
        {scope}
        {options ? ` · ${options}` : ''}
      </span>
      <button type="button" class="button scan-scope-toggle" aria-expanded={expanded} aria-controls={id} onClick={onToggle}>
        {expanded ? t('audit.hideScanSettings', 'Hide Scan Settings') : t('audit.editScanSettings', 'Scan Settings')}
      </button>
    </div>
  );
}
