// The empty and idle states of the views: a picture for the situation, a title, a line of
// explanation and an optional action. A scanning state swaps the picture for the radar.

import type { ComponentChildren } from 'preact';
import { t } from '../i18n/i18n';
import { EmptyStateArt, type EmptyArt } from './emptyStateArt';

export type EmptyVariant = 'zero-junk' | 'grant-fda' | 'pick-target' | 'no-results' | 'no-matches' | 'all-clear';
type Tone = 'positive' | 'attention' | 'neutral';

interface VariantLook {
  tone: Tone;
  art: EmptyArt;
  title: string;
  body: string;
}

const variants: Record<EmptyVariant, VariantLook> = {
  'zero-junk': { tone: 'positive', art: 'check-circle', title: 'No junk found', body: "Your Mac is tidy — there's nothing to reclaim here right now." },
  'grant-fda': {
    tone: 'attention',
    art: 'database-lock',
    title: 'Grant Full Disk Access',
    body: 'Brisklane needs Full Disk Access to scan protected folders. Grant it to see the complete picture.',
  },
  'pick-target': { tone: 'neutral', art: 'folder', title: 'Pick a target and scan', body: 'Choose a folder or preset to begin — results will appear here.' },
  'no-results': { tone: 'neutral', art: 'page-magnifier', title: 'Nothing found', body: 'No items were returned for this scan.' },
  'no-matches': { tone: 'neutral', art: 'page-magnifier', title: 'No matches', body: 'Nothing matches the current filter.' },
  'all-clear': { tone: 'positive', art: 'check-circle', title: 'All clear', body: 'Everything looks good here.' },
};

// A variant name this build does not know still gets a picture: the magnifier, with no texts.
const unknownLook: VariantLook = { tone: 'neutral', art: 'page-magnifier', title: '', body: '' };

const lookOf = (variant: string): VariantLook => (Object.hasOwn(variants, variant) ? variants[variant as EmptyVariant] : unknownLook);

export interface EmptyStateProps {
  variant: EmptyVariant | (string & {});
  title?: ComponentChildren;
  body?: ComponentChildren;
  action?: ComponentChildren;
  scanning?: boolean;
  class?: string;
  illustration?: ComponentChildren;
}

export function EmptyState({ variant, title, body, action, scanning = false, class: extra, illustration }: EmptyStateProps) {
  const look = lookOf(variant);
  const illustrationClass = `empty-illustration empty-illustration--${look.tone}${scanning ? ' empty-illustration--scanning' : ''}`;
  return (
    <div class={extra ? `empty-state ${extra}` : 'empty-state'} data-testid="empty-state">
      <div class={illustrationClass} data-variant={variant} aria-hidden="true">
        <span class="empty-illustration-ring" />
        {scanning ? <EmptyStateArt art="radar" /> : (illustration ?? <EmptyStateArt art={look.art} />)}
      </div>
      <h2>{title ?? t(`emptystate.${variant}.title`, look.title)}</h2>
      <p class="muted">{body ?? t(`emptystate.${variant}.body`, look.body)}</p>
      {action && <div class="empty-action">{action}</div>}
    </div>
  );
}

// A load or scan that failed before anything was shown: what went wrong and "Try Again". The
// title defaults to the scan's.
export function ScanFailedState({ message, onRetry, title }: { message: string; onRetry: () => void; title?: string }) {
  return (
    <EmptyState
      variant="no-results"
      class="scan-failed"
      title={title ?? t('audit.scanFailed', 'Scan couldn’t finish')}
      body={<span role="alert">{message}</span>}
      action={
        <button type="button" class="btn large primary" onClick={onRetry}>
          {t('preview.tryAgain', 'Try Again')}
        </button>
      }
    />
  );
}
