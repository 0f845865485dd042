// The title row every view starts with and the sticky footer that carries its main action.

import type { ComponentChildren } from 'preact';

export function PageHeader({ title, subtitle, children }: { title: string; subtitle?: string; children?: ComponentChildren }) {
  return (
    <header class="page-header">
      <div class="page-heading">
        <h1>{title}</h1>
        {subtitle && <p class="muted">{subtitle}</p>}
      </div>
      {children && <div class="page-actions" data-scan-action>{children}</div>}
    </header>
  );
}

export function ActionFooter({ children }: { children: ComponentChildren }) {
  return <footer class="action-footer">{children}</footer>;
}
