// The Extensions view's records and its selection rules: rows of a running browser cannot be
// ticked, and the header box selects or clears every row that can.

import type { PersistenceFinding } from '../startup/startupModel';

export interface BrowserExtension {
  id: string;
  name: string;
  version: string | null;
  kind: 'browser' | 'quicklook' | 'spotlight';
  source: string;
  profile: string;
  path: string;
  size: number;
  running: boolean;
}

export type { PersistenceFinding };

export const selectable = (items: readonly BrowserExtension[]) => items.filter((item) => !item.running);

export function headerState(items: readonly BrowserExtension[], selected: ReadonlySet<string>): 'none' | 'some' | 'all' {
  const open = selectable(items);
  if (open.length > 0 && open.every((item) => selected.has(item.path))) return 'all';
  return selected.size > 0 ? 'some' : 'none';
}

// Pressing the header box: clear when all were selected, else select every selectable row.
export function toggleAll(items: readonly BrowserExtension[], selected: ReadonlySet<string>): Set<string> {
  return headerState(items, selected) === 'all' ? new Set() : new Set(selectable(items).map((item) => item.path));
}

// The selection after a new list: only paths still listed stay.
export const keepListed = (items: readonly BrowserExtension[], selected: ReadonlySet<string>) =>
  new Set(items.filter((item) => selected.has(item.path)).map((item) => item.path));

export const sourceText = (item: BrowserExtension) => (item.profile ? `${item.source} · ${item.profile}` : item.source);
