// A 2D context for component tests that records the text drawn and accepts every other call, and
// a layout size for elements (the test DOM lays nothing out).

import { act } from 'preact/test-utils';
import { afterEach, beforeEach } from 'vitest';

export function recordCanvasText(): { texts: string[] } {
  const record = { texts: [] as string[] };
  const original = HTMLCanvasElement.prototype.getContext;
  const gradient = { addColorStop() {} };
  const context = new Proxy(
    {},
    {
      get(_target, key) {
        if (key === 'fillText') return (text: string) => record.texts.push(text);
        if (key === 'measureText') return (text: string) => ({ width: text.length * 6 });
        if (key === 'createLinearGradient') return () => gradient;
        if (key === 'getTransform') return () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 });
        if (key === 'canvas') return document.createElement('canvas');
        return () => {};
      },
      set: () => true,
    },
  );
  beforeEach(() => {
    record.texts.length = 0;
    HTMLCanvasElement.prototype.getContext = (() => context) as unknown as typeof original;
  });
  afterEach(() => {
    HTMLCanvasElement.prototype.getContext = original;
  });
  return record;
}

// Every element reports this content size, so the maps have room to lay out.
export function layoutSize(width: number, height: number): void {
  const descriptors = ['clientWidth', 'clientHeight'].map((key) => [key, Object.getOwnPropertyDescriptor(HTMLElement.prototype, key)] as const);
  beforeEach(() => {
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => width });
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => height });
  });
  afterEach(() => {
    for (const [key, descriptor] of descriptors) if (descriptor) Object.defineProperty(HTMLElement.prototype, key, descriptor);
  });
}

// The canvas of a map mounted in `host`, a key pressed on it, and what its live region says.
export function mapKeys(host: HTMLElement) {
  const canvas = host.querySelector('canvas')!;
  const key = (k: string) => act(() => void canvas.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })));
  const live = () => host.querySelector('[data-testid=map-live]')!.textContent;
  return { canvas, key, live };
}
