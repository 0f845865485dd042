// A long list shows its first rows until the user asks for all of them.

import { useState } from 'preact/hooks';

export const DEFAULT_COLLAPSE_LIMIT = 20;

export interface CollapsedView<T> {
  shown: T[];
  hiddenCount: number;
  collapsible: boolean;
}

export function collapseItems<T>(items: readonly T[], limit: number, expanded: boolean): CollapsedView<T> {
  if (items.length <= limit) return { shown: [...items], hiddenCount: 0, collapsible: false };
  if (expanded) return { shown: [...items], hiddenCount: 0, collapsible: true };
  return { shown: items.slice(0, limit), hiddenCount: items.length - limit, collapsible: true };
}

export interface CollapsibleList<T> extends CollapsedView<T> {
  expanded: boolean;
  toggle: () => void;
}

// Hook: the collapse state of one list, collapsed at first.
export function collapsibleList<T>(items: readonly T[], limit = DEFAULT_COLLAPSE_LIMIT): CollapsibleList<T> {
  const [expanded, setExpanded] = useState(false);
  return { ...collapseItems(items, limit, expanded), expanded, toggle: () => setExpanded((e) => !e) };
}
