// What the command palette lists for a query: the actions, the views of the sidebar and the files
// the back end found, in that order; and the file search behind it, which waits for a pause in
// typing, cancels the search in flight on every change and uses only the newest search's answer.

import { signal, type Signal } from '@preact/signals';
import { failureText } from '../shared/commands/failureText';
import { t } from '../shared/i18n/i18n';
import type { IconName } from '../shared/theme/icons';
import { navGroups } from '../main/navigation';

export interface PaletteAction {
  id: string;
  label: string;
  keywords: string;
  icon: IconName;
  run: () => void;
}

export interface PaletteView {
  id: string;
  label: string;
  group: string;
  icon: IconName;
  description: string;
}

export interface FileResult {
  name: string;
  path: string;
  size: number;
  is_dir: boolean;
  modified: number | null;
  category: string;
}

export type PaletteRow =
  | { kind: 'action'; action: PaletteAction }
  | { kind: 'view'; view: PaletteView }
  | { kind: 'file'; file: FileResult };

export const SEARCH_DELAY_MS = 300;
export const MIN_QUERY_LENGTH = 2;

export function paletteViews(): PaletteView[] {
  return navGroups.flatMap((group) =>
    group.entries.map((entry) => ({
      id: entry.id,
      label: t(`nav.${entry.id}.label`, entry.label),
      group: t(`group.${group.key}`, group.heading),
      icon: entry.icon,
      description: t(`nav.${entry.id}.desc`, entry.description),
    })),
  );
}

const contains = (text: string, query: string) => text.toLowerCase().includes(query);

export function paletteRows(query: string, actions: readonly PaletteAction[], views: readonly PaletteView[], files: readonly FileResult[] | null): PaletteRow[] {
  const q = query.trim().toLowerCase();
  const rows: PaletteRow[] = [];
  for (const action of actions) if (q === '' || contains(action.label, q) || contains(action.keywords, q)) rows.push({ kind: 'action', action });
  for (const view of views) if (q === '' || contains(view.label, q) || contains(view.group, q)) rows.push({ kind: 'view', view });
  if (q.length >= MIN_QUERY_LENGTH) for (const file of files ?? []) rows.push({ kind: 'file', file });
  return rows;
}

// The search answer, read defensively: rows without a path cannot be revealed.
export function readFileResults(reply: unknown): FileResult[] {
  if (!Array.isArray(reply)) return [];
  return reply.flatMap((raw): FileResult[] => {
    if (typeof raw !== 'object' || raw === null || typeof raw.path !== 'string') return [];
    return [{
      name: typeof raw.name === 'string' ? raw.name : raw.path,
      path: raw.path,
      size: typeof raw.size === 'number' ? raw.size : 0,
      is_dir: raw.is_dir === true,
      modified: typeof raw.modified === 'number' ? raw.modified : null,
      category: typeof raw.category === 'string' ? raw.category : 'other',
    }];
  });
}

export interface FileSearchDeps {
  search: (query: string, scanId: string) => Promise<unknown>;
  cancel: (scanId: string) => Promise<unknown>;
  newId: () => string;
}

export class FileSearch {
  readonly results: Signal<FileResult[] | null> = signal(null);
  readonly searching = signal(false);
  readonly error: Signal<string | null> = signal(null);
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: string | null = null;

  constructor(private readonly deps: FileSearchDeps) {}

  // Called whenever the trimmed query changes while the palette is open.
  update(query: string): void {
    this.stop();
    const trimmed = query.trim();
    if (trimmed.length < MIN_QUERY_LENGTH) {
      this.results.value = null;
      this.searching.value = false;
      return;
    }
    this.searching.value = true;
    this.timer = setTimeout(() => void this.run(trimmed), SEARCH_DELAY_MS);
  }

  close(): void {
    this.stop();
    this.results.value = null;
    this.searching.value = false;
    this.error.value = null;
  }

  private stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.running !== null) this.deps.cancel(this.running).catch(() => {});
    this.running = null;
  }

  private async run(query: string): Promise<void> {
    this.timer = null;
    const id = this.deps.newId();
    this.running = id;
    try {
      const reply = await this.deps.search(query, id);
      if (this.running !== id) return;
      this.results.value = readFileResults(reply);
      this.error.value = null;
    } catch (failure) {
      if (this.running !== id) return;
      this.error.value = failureText(failure);
      this.results.value = [];
    } finally {
      if (this.running === id) {
        this.running = null;
        this.searching.value = false;
      }
    }
  }
}
