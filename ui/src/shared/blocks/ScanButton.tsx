// The scan button in a scanning view's header: "Scan" before the first result, then "Refresh" as
// the primary action, and the view's own "Scanning…" while a scan runs.

import { t } from '../i18n/i18n';

export interface ScanButtonProps {
  hasResult: boolean;
  scanning: boolean;
  scanningLabel: string;
  scanLabel?: string; // before the first result; "Scan" unless the view words it itself
  disabled: boolean;
  onClick: () => void;
  testId: string;
}

export function ScanButton({ hasResult, scanning, scanningLabel, scanLabel, disabled, onClick, testId }: ScanButtonProps) {
  return (
    <button type="button" class={hasResult ? 'button button-primary' : 'button'} disabled={disabled} onClick={onClick} data-testid={testId} data-scan-action>
      {scanning ? scanningLabel : hasResult ? t('common.refresh', 'Refresh') : (scanLabel ?? t('common.scan', 'Scan'))}
    </button>
  );
}
