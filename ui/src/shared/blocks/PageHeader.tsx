// The title row every view starts with: icon and title, a subtitle, and the view's actions.
// Buttons that start or refresh a scan carry `data-scan-action` at the call site, which the
// style sheet gives its scan-button look.

import type { ComponentChildren } from 'preact';

export interface PageHeaderProps {
  title: ComponentChildren;
  subtitle?: ComponentChildren;
  icon?: ComponentChildren;
  actions?: ComponentChildren;
}

export function PageHeader({ title, subtitle, icon, actions }: PageHeaderProps) {
  return (
    <header class="page-header">
      <div class="page-header-text">
        <h1 class="page-header-title">
          {icon}
          {title}
        </h1>
        {subtitle !== undefined && subtitle !== null && subtitle !== '' && (
          <p class="page-header-subtitle" title={typeof subtitle === 'string' ? subtitle : undefined}>
            {subtitle}
          </p>
        )}
      </div>
      {actions && <div class="page-header-actions">{actions}</div>}
    </header>
  );
}
