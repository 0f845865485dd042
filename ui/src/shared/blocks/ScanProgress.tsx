// Progress panels of long scans: a determinate bar when the scan reports done/total (never
// below 3 %, so a started scan always shows movement) with the remaining time, a moving bar
// when it does not, the elapsed time and Cancel; plus the plain loading box and the disk-tree
// scan's own progress.

import { useEffect, useState } from 'preact/hooks';
import { formatDuration } from '../commands/format';
import { t } from '../i18n/i18n';
import { elapsedTimer } from '../scan/elapsedTimer';
import { scanTargetLabel } from '../scan/scanTarget';

export interface ScanProgressProps {
  label: string;
  elapsedMs: number;
  done?: number;
  total?: number;
  subLabel?: string;
  showEta?: boolean;
  onCancel?: () => void;
}

export interface ProgressFigures {
  determinate: boolean;
  percent: number;
  remainingMs: number | null;
}

export function progressFigures(elapsedMs: number, done: number, total: number, showEta: boolean): ProgressFigures {
  const determinate = total > 0 && done >= 0;
  if (!determinate) return { determinate, percent: 0, remainingMs: null };
  const percent = Math.min(100, Math.max(3, Math.round((done / total) * 100)));
  let remainingMs: number | null = null;
  if (showEta && done > 0 && done < total && elapsedMs > 0) {
    const remaining = (elapsedMs / done) * (total - done);
    if (remaining > 0 && Number.isFinite(remaining)) remainingMs = remaining;
  }
  return { determinate, percent, remainingMs };
}

function CancelScan({ onCancel }: { onCancel?: () => void }) {
  if (!onCancel) return null;
  return (
    <button type="button" class="btn scan-cancel" onClick={onCancel}>
      {t('scanprogress.cancel', 'Cancel Scan')}
    </button>
  );
}

const elapsedText = (ms: number) => t('scanprogress.elapsed', 'Elapsed {{duration}}', { duration: formatDuration(ms) });

export function ScanProgress({ label, elapsedMs, done = 0, total = 0, subLabel, showEta = true, onCancel }: ScanProgressProps) {
  const { determinate, percent, remainingMs } = progressFigures(elapsedMs, done, total, showEta);
  const meta = determinate ? `${percent}%` : t('scanprogress.scanning', 'Scanning…');
  return (
    <div class="scan-progress" role="status" aria-live="polite" data-testid="scan-progress">
      <div class="scan-progress-line">
        <span class="spinner" aria-hidden="true" />
        <span>{label}</span>
      </div>
      <div
        class="progress-track"
        role="progressbar"
        aria-label={t('scanprogress.progressAria', 'Scan progress')}
        {...(determinate ? { 'aria-valuemin': 0, 'aria-valuemax': total, 'aria-valuenow': done } : {})}
      >
        {determinate ? <div class="progress-fill" style={{ width: `${percent}%` }} /> : <div class="progress-fill indeterminate" />}
      </div>
      <div class="progress-meta muted">
        {subLabel ? `${meta} · ${subLabel}` : meta}
      </div>
      <div class="progress-times muted">
        {remainingMs === null
          ? elapsedText(elapsedMs)
          : `${elapsedText(elapsedMs)} · ${t('scanprogress.etaLeft', '~{{duration}} left', { duration: formatDuration(remainingMs) })}`}
      </div>
      <CancelScan onCancel={onCancel} />
    </div>
  );
}

export function ScanProgressBlock(props: ScanProgressProps) {
  return (
    <div class="empty-state scan-progress-block">
      <ScanProgress {...props} />
    </div>
  );
}

export function LoadingState({ label, class: extra }: { label: string; class?: string }) {
  return (
    <div class={extra ? `empty-state ${extra}` : 'empty-state'} role="status" aria-live="polite">
      <span class="spinner" aria-hidden="true" />
      <span>{label}</span>
    </div>
  );
}

const ACTIVITY_LINE_DELAY_MS = 2_500;

export function DiskScanProgress({ scanPath, onCancel }: { scanPath: string | null; onCancel?: () => void }) {
  const elapsedMs = elapsedTimer(true);
  const [activityShown, setActivityShown] = useState(false);
  const whole = scanPath === '/';
  useEffect(() => {
    setActivityShown(false);
    if (!whole) return;
    const timer = setTimeout(() => setActivityShown(true), ACTIVITY_LINE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [scanPath]);
  return (
    <div class="empty-state disk-scan-progress" role="status" aria-live="polite">
      <span class="spinner" aria-hidden="true" />
      {whole ? (
        <>
          <p class="disk-scan-title">{t('scanprogress.analyzingSystem', 'Analyzing your system')}</p>
          <p class={activityShown ? 'disk-scan-activity muted visible' : 'disk-scan-activity muted'}>
            {t('scanprogress.checkingActivity', 'Checking files, processes & system activity…')}
          </p>
        </>
      ) : (
        <p class="disk-scan-title">{t('scanprogress.scanningTarget', 'Scanning {{target}}…', { target: scanTargetLabel(scanPath) })}</p>
      )}
      <p class="muted">{elapsedText(elapsedMs)}</p>
      <CancelScan onCancel={onCancel} />
    </div>
  );
}
