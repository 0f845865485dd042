// What a scanning view shows before its first result: a hero with the call to action (or the
// running scan's progress) and a grid of cards saying what the scan looks at, with size
// estimates where the back end could give them.

import type { ComponentChildren, JSX } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { formatBytes } from '../commands/format';
import { t } from '../i18n/i18n';
import { Icon, type IconName } from '../theme/icons';
import { ErrorBanner } from './ErrorBanner';
import { centreInWorkspace } from './introCentring';

export interface ScanPreviewCard {
  icon: IconName;
  name: string;
  desc: string;
  estimate?: number;
  estimateKind?: 'scope' | 'reclaimable';
  estimatePending?: boolean;
}

export interface ScanIntroProps {
  icon: IconName;
  title: ComponentChildren;
  body: ComponentChildren;
  cta: ComponentChildren;
  scanning: boolean;
  progress?: ComponentChildren;
  previewLabel?: ComponentChildren;
  previews?: readonly ScanPreviewCard[];
  footer?: ComponentChildren;
  error?: ComponentChildren;
}

// Up to four cards sit in one row; more wrap into rows of three.
export const previewColumns = (count: number): number => (count <= 4 ? count : 3);

function CardEstimate({ card }: { card: ScanPreviewCard }) {
  if (card.estimatePending) return <span class="skeleton scan-preview-skeleton" aria-label={t('scanintro.calculating', 'Calculating…')} />;
  if (typeof card.estimate !== 'number' || !(card.estimate > 0)) return null;
  const size = formatBytes(card.estimate);
  const kind = card.estimateKind ?? 'reclaimable';
  return kind === 'scope' ? (
    <span class="scan-preview-size scan-preview-size--scope" title={t('scanintro.scopeTip', 'Size of the data this scan will inspect')}>
      {t('scanintro.scope', 'Scope: {{size}}', { size })}
    </span>
  ) : (
    <span class="scan-preview-size scan-preview-size--reclaimable" title={t('scanintro.reclaimableTip', 'Estimated space you can reclaim')}>
      {t('scanintro.reclaimable', '~{{size}}', { size })}
    </span>
  );
}

export function ScanIntro({ icon, title, body, cta, scanning, progress, previewLabel, previews = [], footer, error }: ScanIntroProps) {
  const intro = useRef<HTMLElement>(null);
  useLayoutEffect(() => (intro.current ? centreInWorkspace(intro.current) : undefined), []);
  const gridStyle = { '--scan-preview-cols': String(previewColumns(previews.length)) } as JSX.CSSProperties;
  return (
    <section ref={intro} class="scan-intro">
      <div class="scan-intro-inner">
        <div class="scan-intro-hero">
          <div class="junk-hero-icon">
            <Icon name={icon} size={36} />
          </div>
          <h2>{title}</h2>
          <p class="muted">{body}</p>
          {scanning ? <div class="scan-intro-progress">{progress}</div> : <div class="scan-intro-cta-wrap">{cta}</div>}
          <ErrorBanner compact>{error}</ErrorBanner>
        </div>
        {previews.length > 0 && (
          <div class="scan-preview" aria-hidden="true" data-scanning={scanning ? 'true' : undefined}>
            {previewLabel && <p class="scan-preview-label">{previewLabel}</p>}
            <div class="scan-preview-grid" style={gridStyle}>
              {previews.map((card) => (
                <div class="scan-preview-card" key={card.name}>
                  <span class="scan-preview-icon">
                    <Icon name={card.icon} size={18} />
                  </span>
                  <span class="scan-preview-name">{card.name}</span>
                  <span class="scan-preview-desc">{card.desc}</span>
                  <CardEstimate card={card} />
                </div>
              ))}
            </div>
            {footer && <p class="muted scan-preview-foot">{footer}</p>}
          </div>
        )}
      </div>
    </section>
  );
}

export interface ScanCtaProps {
  label: ComponentChildren;
  onClick: () => void;
  disabled?: boolean;
  testId?: string;
}

// The intro's usual call to action: the one large button that starts the first scan.
export function ScanCta({ label, onClick, disabled, testId }: ScanCtaProps) {
  return (
    <button type="button" class="btn large primary" disabled={disabled} onClick={onClick} data-testid={testId}>
      {label}
    </button>
  );
}
