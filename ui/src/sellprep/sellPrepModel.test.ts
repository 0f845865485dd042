import { describe, expect, it } from 'vitest';
import { DONE_KEY, clickStep, nextStep, openStep, readDone, toggleDone, writeDone, type OpenChoice, type StepId } from './sellPrepModel';

function memoryStorage(initial?: string): Storage {
  const map = new Map<string, string>();
  if (initial !== undefined) map.set(DONE_KEY, initial);
  return {
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, v),
    removeItem: (k) => void map.delete(k),
    clear: () => map.clear(),
    key: () => null,
    get length() {
      return map.size;
    },
  };
}

describe('sell-preparation ticks', () => {
  it.each([
    ['unknown ids and repeats', '["findmy","wipe","backup","findmy"]', ['findmy', 'backup']],
    ['not JSON', '[findmy', []],
    ['not a list', '{"backup":true}', []],
    ['not text ids', '[1,null,"erase"]', ['erase']],
  ])('reads %s as only the known ticks in order', (_name, stored, expected) => {
    expect(readDone(memoryStorage(stored))).toEqual(expected);
  });

  it('keeps ticks in ticking order across a write and a read', () => {
    const storage = memoryStorage();
    let done: StepId[] = [];
    for (const id of ['erase', 'backup', 'drives'] as StepId[]) done = toggleDone(done, id);
    done = toggleDone(done, 'erase');
    writeDone(storage, done);
    expect(storage.getItem(DONE_KEY)).toBe('["backup","drives"]');
    expect(readDone(storage)).toEqual(['backup', 'drives']);
  });

  it('a storage that throws reads as nothing ticked', () => {
    const broken = { getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    expect(readDone(broken)).toEqual([]);
  });

  it('the open step follows the next one until the user opens or closes a step', () => {
    let choice: OpenChoice = { kind: 'auto' };
    const done: StepId[] = ['backup', 'findmy'];
    expect(nextStep(done)).toBe('signout');
    expect(openStep(choice, done)).toBe('signout');
    choice = clickStep(choice, done, 'signout'); // the open one closes
    expect(openStep(choice, [...done, 'signout'])).toBeNull();
    choice = clickStep(choice, done, 'erase');
    expect(openStep(choice, done)).toBe('erase');
  });

  it('with all eight ticked there is no next step', () => {
    expect(nextStep(['backup', 'findmy', 'signout', 'apps', 'bluetooth', 'files', 'erase', 'drives'])).toBeNull();
  });
});
