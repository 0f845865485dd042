// Pieces the component and store tests share.

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach } from 'vitest';
import { setTransport, type Args } from '../shell/bridge';

// A mount point in the document, emptied after every test, which also drops any stub transport.
export function mountPoint(): HTMLElement {
  const host = document.createElement('div');
  document.body.appendChild(host);
  afterEach(() => {
    act(() => render(null, host));
    setTransport(null);
  });
  return host;
}

// Lets every awaited step of a chain of commands run to its end.
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await act(async () => {});
}

// A Storage held in memory, optionally filled.
export function memoryStorage(entries: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(entries));
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, v),
  };
}

// A back end that answers every command with `answer` (which may throw) and records the calls.
export function fakeBackEnd(answer: (cmd: string, args: Args) => unknown): Array<[string, Args]> {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    subscribe: () => () => {},
  });
  return calls;
}

// Everything a person can read or hear of `root`: its text, its tooltips and its labels.
export function readableText(root: Element): string {
  const labels = [...root.querySelectorAll('[title], [aria-label]')].flatMap((e) => [e.getAttribute('title') ?? '', e.getAttribute('aria-label') ?? '']);
  return [root.textContent ?? '', ...labels].join('\n');
}
