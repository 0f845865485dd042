// The page-wide dock for show-all buttons: of every docked button, the one whose list is in
// view is drawn at one fixed place above the footer. This module is the one owner of that
// registry; buttons and docks subscribe to it and recompute on every change.

import { signal } from '@preact/signals';

export interface DockEntry {
  id: number;
  visible: boolean;
}

// The button drawn in the dock: the first registered (in mount order) whose place is visible,
// else the first registered one.
export function dockOwner(entries: readonly DockEntry[]): number | null {
  return (entries.find((e) => e.visible) ?? entries[0])?.id ?? null;
}

export const dockElement = signal<HTMLElement | null>(null);
const entries = signal<readonly DockEntry[]>([]);
let nextId = 0;

export const currentDockOwner = (): number | null => dockOwner(entries.value);

export function registerDocked(): number {
  const id = ++nextId;
  entries.value = [...entries.value, { id, visible: false }];
  return id;
}

export function unregisterDocked(id: number): void {
  entries.value = entries.value.filter((e) => e.id !== id);
}

export function setDockedVisible(id: number, visible: boolean): void {
  entries.value = entries.value.map((e) => (e.id === id && e.visible !== visible ? { ...e, visible } : e));
}

// The latest dock shown wins; a dock that goes away only clears itself.
export function claimDock(element: HTMLElement): () => void {
  dockElement.value = element;
  return () => {
    if (dockElement.value === element) dockElement.value = null;
  };
}
