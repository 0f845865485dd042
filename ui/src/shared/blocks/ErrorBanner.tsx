// Why a load or an action failed, read out as an alert where it happened: above a view's result,
// in a panel or in a dialog. With nothing to say it draws nothing, so a view hands it its error as
// it is (`<ErrorBanner>{error}</ErrorBanner>`) instead of testing the error first. `compact` is
// the smaller banner under a scan intro's call to action.

import type { ComponentChildren } from 'preact';

export interface ErrorBannerProps {
  children?: ComponentChildren;
  testId?: string;
  compact?: boolean;
}

export function ErrorBanner({ children, testId, compact = false }: ErrorBannerProps) {
  if (children === null || children === undefined || children === false || children === '') return null;
  return (
    <div class={compact ? 'error-banner' : 'banner banner-error'} role="alert" data-testid={testId}>
      {children}
    </div>
  );
}
