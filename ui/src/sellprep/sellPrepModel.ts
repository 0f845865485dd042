// The Sell or Give Away checklist: its steps, the ticks kept in local storage, which step is
// next and which one is open. Nothing here changes the machine; the ticks are the user's own.

import { readStored, writeStored } from '../shared/storage';

export type StepId = 'backup' | 'findmy' | 'signout' | 'apps' | 'bluetooth' | 'files' | 'erase' | 'drives';

export interface SellPrepStep {
  id: StepId;
  optional: boolean;
  pane: string | null; // the settings pane its button opens
}

export const STEPS: readonly SellPrepStep[] = [
  { id: 'backup', optional: false, pane: 'time-machine' },
  { id: 'findmy', optional: false, pane: 'apple-account' },
  { id: 'signout', optional: true, pane: 'apple-account' },
  { id: 'apps', optional: false, pane: null },
  { id: 'bluetooth', optional: true, pane: 'bluetooth' },
  { id: 'files', optional: false, pane: null },
  { id: 'erase', optional: false, pane: 'transfer-reset' },
  { id: 'drives', optional: true, pane: null },
];

export const DONE_KEY = 'sellprep.done';

const KNOWN = new Set<string>(STEPS.map((s) => s.id));

// The ticked steps in ticking order. Unknown ids and repeats are dropped; anything that is not
// a JSON array reads as nothing ticked.
export function readDone(storage: Storage | null): StepId[] {
  const text = readStored(storage, DONE_KEY);
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  const done: StepId[] = [];
  for (const id of value) if (typeof id === 'string' && KNOWN.has(id) && !done.includes(id as StepId)) done.push(id as StepId);
  return done;
}

export function writeDone(storage: Storage | null, done: readonly StepId[]): void {
  writeStored(storage, DONE_KEY, JSON.stringify(done));
}

// Ticks an unticked step (at the end of the list) or unticks a ticked one.
export function toggleDone(done: readonly StepId[], id: StepId): StepId[] {
  return done.includes(id) ? done.filter((d) => d !== id) : [...done, id];
}

// The first step not ticked, or null when all are.
export function nextStep(done: readonly StepId[]): StepId | null {
  return STEPS.find((s) => !done.includes(s.id))?.id ?? null;
}

// Which step is open: one the user chose, none after the user closed the open one, else the next.
export type OpenChoice = { kind: 'auto' } | { kind: 'chosen'; id: StepId } | { kind: 'none' };

export function openStep(choice: OpenChoice, done: readonly StepId[]): StepId | null {
  if (choice.kind === 'chosen') return choice.id;
  if (choice.kind === 'none') return null;
  return nextStep(done);
}

// A click on a step's head: the open one closes, any other opens.
export function clickStep(choice: OpenChoice, done: readonly StepId[], id: StepId): OpenChoice {
  return openStep(choice, done) === id ? { kind: 'none' } : { kind: 'chosen', id };
}

// What the machine told about itself (get_sell_prep_status).
export interface SellPrepStatus {
  last_backup_secs: number | null;
  apple_account_signed_in: boolean | null;
  bluetooth_devices: string[];
  external_volumes: { name: string; path: string }[];
}
