// The states a scanning view passes through before and besides its results.

import type { ComponentChildren } from 'preact';
import { t } from '../i18n/i18n';
import { RichText } from '../i18n/RichText';
import { Icon, type IconName } from '../theme/icons';
import { formatBytes } from '../commands/format';

export type EmptyVariant = 'zero-junk' | 'no-history' | 'empty-trash' | 'no-results' | 'no-selection' | 'scanning';

export function EmptyState({ variant, title, body, children }: { variant: EmptyVariant; title: string; body: string; children?: ComponentChildren }) {
  return (
    <div class={`empty-state empty-state-${variant}`} data-testid="empty-state">
      <div class={variant === 'scanning' ? 'empty-art radar' : 'empty-art'} aria-hidden="true">
        <Icon name={variant === 'empty-trash' ? 'trash' : variant === 'no-history' ? 'repeat' : 'check'} size={40} />
      </div>
      <h2>{title}</h2>
      <p class="muted">{body}</p>
      {children}
    </div>
  );
}

export function ScanFailedState({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <div class="empty-state scan-failed" role="alert">
      <Icon name="alert" size={32} />
      <p class="error-text">{message}</p>
      <button type="button" class="button button-primary" onClick={onRetry}>
        {t('preview.tryAgain', 'Try Again')}
      </button>
    </div>
  );
}

export interface IntroCard {
  title: string;
  description: string;
  estimate?: number | 'pending';
}

export function ScanIntro(props: {
  icon: IconName;
  title: string;
  body: string;
  cta: string;
  scanning: boolean;
  progress: ComponentChildren;
  cardsLabel: string;
  cards: IntroCard[];
  footer: string;
  onScan: () => void;
}) {
  const columns = props.cards.length <= 4 ? props.cards.length : 3;
  return (
    <section class="scan-intro">
      <Icon name={props.icon} size={40} />
      <h2>{props.title}</h2>
      <p class="muted">{props.body}</p>
      {props.scanning ? (
        props.progress
      ) : (
        <button type="button" class="btn large primary" onClick={props.onScan}>
          {props.cta}
        </button>
      )}
      <p class="scan-intro-label">{props.cardsLabel}</p>
      <div class="scan-intro-cards" style={{ gridTemplateColumns: `repeat(${columns}, 1fr)` }}>
        {props.cards.map((card) => (
          <div class="card scan-intro-card">
            <strong>{card.title}</strong>
            <span class="muted">{card.description}</span>
            {card.estimate === 'pending' && <span class="muted estimate">…</span>}
            {typeof card.estimate === 'number' && <span class="estimate">{formatBytes(card.estimate)}</span>}
          </div>
        ))}
      </div>
      <p class="muted">{props.footer}</p>
    </section>
  );
}

export function ReclaimHeadline({ bytes, detail }: { bytes: number; detail: string }) {
  return (
    <div class="reclaim-headline">
      <p class="reclaim-title">
        <RichText k="reclaim.found" def="<s>{{size}}</s> can be cleaned" params={{ size: formatBytes(bytes) }} />
      </p>
      <p class="muted">{detail}</p>
    </div>
  );
}
