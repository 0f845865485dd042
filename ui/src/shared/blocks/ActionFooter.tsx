// The sticky footer of a view: what is selected on one side, the actions on it on the other.
// Each view decides when it shows.

import type { ComponentChildren } from 'preact';

export function ActionFooter({ summary, children }: { summary: ComponentChildren; children?: ComponentChildren }) {
  return (
    <footer class="action-footer">
      <div class="action-footer-summary">{summary}</div>
      <div class="action-footer-actions">{children}</div>
    </footer>
  );
}
