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

// The main window keeps every visited view mounted in a pane of its own, hidden while another is
// current. A dock serves only the buttons of its own view: a button of a hidden view must never
// be drawn in the shown view's dock, nor a button of the shown view sent to a hidden dock.
const VIEW_PANE = '[data-pane]';
export const sameView = (a: Element, b: Element): boolean => a.closest(VIEW_PANE) === b.closest(VIEW_PANE);

interface Registered extends DockEntry {
  place: Element;
}

export const dockElement = signal<HTMLElement | null>(null);
const entries = signal<readonly Registered[]>([]);
let nextId = 0;

export function currentDockOwner(): number | null {
  const dock = dockElement.value;
  return dock ? dockOwner(entries.value.filter((e) => sameView(e.place, dock))) : null;
}

// `place`: where the button would be drawn in its list.
export function registerDocked(place: Element): number {
  const id = ++nextId;
  entries.value = [...entries.value, { id, visible: false, place }];
  return id;
}

export function unregisterDocked(id: number): void {
  entries.value = entries.value.filter((e) => e.id !== id);
}

export function setDockedVisible(id: number, visible: boolean): void {
  entries.value = entries.value.map((e) => (e.id === id && e.visible !== visible ? { ...e, visible } : e));
}

// The latest dock shown wins; a dock that goes away or is hidden only clears itself.
export function claimDock(element: HTMLElement): () => void {
  dockElement.value = element;
  return () => {
    if (dockElement.value === element) dockElement.value = null;
  };
}
