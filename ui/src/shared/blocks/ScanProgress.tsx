// A running scan: an indeterminate-looking bar that creeps forward, the time so far and Cancel.

import { formatDuration } from '../commands/format';
import { t } from '../i18n/i18n';

// Without real progress the bar shows time passing: it approaches but never reaches the end.
export const creepingPercent = (elapsedMs: number): number => Math.min(95, Math.max(3, Math.round(100 * (1 - Math.exp(-elapsedMs / 20000)))));

export function ScanProgress({ label, elapsedMs, onCancel }: { label: string; elapsedMs: number; onCancel?: () => void }) {
  const percent = creepingPercent(elapsedMs);
  return (
    <div class="scan-progress" role="status" data-testid="scan-progress">
      <div class="scan-progress-line">
        <span>{label}</span>
        <span class="muted">{formatDuration(elapsedMs)}</span>
      </div>
      <div class="progress-track">
        <div class="progress-fill" style={{ width: `${percent}%` }} />
      </div>
      {onCancel && (
        <button type="button" class="button" onClick={onCancel}>
          {t('scanprogress.cancel', 'Cancel Scan')}
        </button>
      )}
    </div>
  );
}
