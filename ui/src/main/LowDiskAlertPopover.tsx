// The toolbar's "Alerts" control: the low-disk alert threshold that the menu-bar agent warns at,
// with the startup disk's free space beside it so the user sees whether the alert would fire now.

import { useEffect, useState } from 'preact/hooks';
import { applyLowDiskThreshold, getBootVolumeFreePercent, requestNotificationPermission } from '../shared/commands/wrappers';
import { formatPercent } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { Icon } from '../shared/theme/icons';
import { isPercent } from './lowDiskThreshold';
import { useFloatingPanel } from '../shared/floatingPanel';

interface ThresholdProps {
  threshold: number;
  // Shows and stores a threshold; the back end's answer arrives through the threshold event.
  onThreshold: (percent: number) => void;
}

// The slider offers 1..50, but a threshold kept from elsewhere may be as high as the back end's 95.
const clampThreshold = (value: number): number => Math.min(95, Math.max(1, Math.round(value)));

export function LowDiskAlertPopover({ threshold, onThreshold }: ThresholdProps) {
  const [bootFree, setBootFree] = useState<number | null>(null);
  // Each opening asks again: the user may have changed the permission or freed space meanwhile.
  useEffect(() => {
    let open = true;
    requestNotificationPermission().catch(() => {});
    getBootVolumeFreePercent()
      .then((percent) => {
        if (open && isPercent(percent)) setBootFree(percent);
      })
      .catch(() => {});
    return () => {
      open = false;
    };
  }, []);
  const move = (text: string) => {
    const value = Number(text);
    if (!Number.isFinite(value)) return;
    const percent = clampThreshold(value);
    onThreshold(percent);
    applyLowDiskThreshold(percent).catch(() => {});
  };
  return (
    <div class="alert-popover" role="dialog" aria-label={t('toolbar.alertDialogLabel', 'Low-disk alert settings')}>
      <h2 class="alert-popover-title">{t('toolbar.lowDiskAlert', 'Low-disk alert')}</h2>
      <p class="alert-popover-hint muted">
        {t('toolbar.lowDiskHint', 'Notify me from the menu bar when free space on the startup disk drops below:')}
      </p>
      <div class="alert-threshold">
        <input
          type="range"
          min={1}
          max={50}
          step={1}
          value={threshold}
          aria-label={t('toolbar.thresholdAria', 'Low-disk alert threshold, percent free')}
          onInput={(event) => move(event.currentTarget.value)}
        />
        <span class="alert-threshold-value">{t('toolbar.percentFree', '{{pct}}% free', { pct: threshold })}</span>
      </div>
      {bootFree !== null && (
        <p class="alert-boot-free" data-testid="boot-free">
          {t('toolbar.startupDiskFree', 'Startup disk free:')} <strong>{formatPercent(bootFree, 1)}</strong>
          {bootFree < threshold && (
            <span class="alert-below">
              {' '}
              {t('toolbar.belowThreshold', '(Below {{pct}}% threshold)', { pct: threshold })}
            </span>
          )}
        </p>
      )}
      <p class="alert-popover-note muted">
        {t('toolbar.alertsKeepWorking', 'Alerts keep working while Brisklane runs in the menu bar.')}
      </p>
    </div>
  );
}

export function AlertsControl({ threshold, onThreshold }: ThresholdProps) {
  const { open, toggle, anchor } = useFloatingPanel();
  return (
    <div class="menu-anchor" ref={anchor}>
      <button
        type="button"
        class="toolbar-button"
        title={t('toolbar.alertSettingsTip', 'Low-disk alert settings (menu-bar agent)')}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={toggle}
      >
        <Icon name="bell" />
        <span>{t('toolbar.alerts', 'Alerts')}</span>
      </button>
      {open && <LowDiskAlertPopover threshold={threshold} onThreshold={onThreshold} />}
    </div>
  );
}
