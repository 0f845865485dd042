// The sticky footer of a view: what is selected on one side, the actions on it on the other.
// Each view decides when it shows.

import type { ComponentChildren } from 'preact';
import { formatBytes } from '../commands/format';

export function ActionFooter({ summary, children }: { summary: ComponentChildren; children?: ComponentChildren }) {
  return (
    <footer class="action-footer">
      <div class="action-footer-summary">{summary}</div>
      <div class="action-footer-actions">{children}</div>
    </footer>
  );
}

export interface SelectionFooterProps {
  count: number;
  bytes: number;
  selectedLabel: string; // the view's word after the count: "selected"
  summaryTestId?: string; // puts the figures in a span with this test id
  extra?: ComponentChildren; // follows the figures after a space
  actionLabel: string;
  actionTestId?: string;
  disabled: boolean;
  onAction: () => void;
}

// The footer of a view whose ticked items go in one step: "N selected · size" and the one
// danger button that removes them.
export function SelectionFooter({ count, bytes, selectedLabel, summaryTestId, extra, actionLabel, actionTestId, disabled, onAction }: SelectionFooterProps) {
  const figures = (
    <>
      {count} {selectedLabel} · {formatBytes(bytes)}
      {extra !== undefined && (
        <>
          {' '}
          {extra}
        </>
      )}
    </>
  );
  return (
    <ActionFooter summary={summaryTestId === undefined ? figures : <span data-testid={summaryTestId}>{figures}</span>}>
      <button type="button" class="btn large danger" disabled={disabled} onClick={onAction} data-testid={actionTestId}>
        {actionLabel}
      </button>
    </ActionFooter>
  );
}
