// Render errors stay inside the pane that threw: the card offers a reload of just that view,
// the crash goes to the back end's report store, and the rest of the window keeps working.

import { Component, type ComponentChildren } from 'preact';
import { saveJsCrash } from '../shared/commands/wrappers';
import { t } from '../shared/i18n/i18n';

export function reportCrash(message: string, stack: string): void {
  saveJsCrash(message, stack).catch(() => {});
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function ErrorCard({ error, subtitle, action, onAction }: { error: unknown; subtitle: string; action: string; onAction: () => void }) {
  const message = messageOf(error).trim() || t('errorboundary.unexpected', 'An unexpected error occurred.');
  return (
    <div class="error-card" role="alert" data-testid="error-card">
      <div class="error-glyph" aria-hidden="true">
        ⚠
      </div>
      <h2>{t('errorboundary.title', 'Something went wrong')}</h2>
      <p class="muted">{subtitle}</p>
      <pre>{message}</pre>
      <button type="button" class="button button-primary" autoFocus onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

interface BoundaryProps {
  children: ComponentChildren;
  whole?: boolean; // the whole page rather than one view
}

export class ErrorBoundary extends Component<BoundaryProps, { error: unknown; generation: number }> {
  state = { error: null as unknown, generation: 0 };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch(error: unknown, info: { componentStack?: string }) {
    console.error(error);
    const stack = `${error instanceof Error ? (error.stack ?? '') : ''}\n${info?.componentStack ?? ''}`;
    reportCrash(messageOf(error), stack);
  }

  render() {
    if (this.state.error === null) return <div key={this.state.generation}>{this.props.children}</div>;
    if (this.props.whole)
      return (
        <ErrorCard
          error={this.state.error}
          subtitle={t('errorboundary.appSubtitle', 'Brisklane hit an unexpected problem and couldn’t continue. Reloading usually clears it. Your files were not modified.')}
          action={t('errorboundary.reloadApp', 'Reload App')}
          onAction={() => window.location.reload()}
        />
      );
    return (
      <ErrorCard
        error={this.state.error}
        subtitle={t('errorboundary.viewSubtitle', 'This screen hit an unexpected problem. The rest of Brisklane still works, and your files were not modified.')}
        action={t('errorboundary.reloadView', 'Reload This View')}
        onAction={() => this.setState({ error: null, generation: this.state.generation + 1 })}
      />
    );
  }
}

// Errors outside rendering reach the report store too; a ResizeObserver loop is browser noise.
export function installCrashHandlers(win: Window): void {
  win.addEventListener('error', (event) => {
    const message = event.message || 'Uncaught error';
    if (message.startsWith('ResizeObserver loop')) return;
    reportCrash(message, event.error instanceof Error ? (event.error.stack ?? '') : '');
  });
  win.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    if (reason instanceof Error) reportCrash(reason.message, reason.stack ?? '');
    else reportCrash(String(reason), '');
  });
  // The browser's own menu only where text is edited.
  win.document.addEventListener(
    'contextmenu',
    (event) => {
      const target = event.target as HTMLElement | null;
      if (target && (target.closest('input, textarea') || target.isContentEditable)) return;
      event.preventDefault();
    },
    true,
  );
}
