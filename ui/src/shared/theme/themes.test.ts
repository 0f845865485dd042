import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../shell/bridge';
import { applyTheme, followStoredTheme, storedTheme, THEME_KEY } from './themes';

function recordShellCalls() {
  const calls: [string, unknown][] = [];
  const transport: Transport = {
    kind: 'webkit',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      throw 'not allowed';
    },
    subscribe: () => () => {},
  };
  setTransport(transport);
  return calls;
}

afterEach(() => {
  setTransport(null);
  localStorage.clear();
});

describe('themes', () => {
  it.each([
    { name: 'a known theme', stored: 'ocean', theme: 'ocean' },
    { name: 'an unknown id', stored: 'neon', theme: 'white' },
    { name: 'nothing stored', stored: null, theme: 'white' },
  ])('stored theme: $name', ({ stored, theme }) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    expect(storedTheme(localStorage)).toBe(theme);
  });

  it('switches the page and the native window between light and dark in one step', () => {
    const calls = recordShellCalls();
    applyTheme('forest');
    expect(document.documentElement.dataset.theme).toBe('forest');
    expect(document.documentElement.dataset.mode).toBe('dark');
    applyTheme('white');
    expect(document.documentElement.dataset.mode).toBe('light');
    expect(calls).toEqual([
      ['shell:set_theme', { theme: 'dark' }],
      ['shell:set_theme', { theme: 'light' }],
    ]);
  });

  it('the popover follows a theme another window stores', () => {
    recordShellCalls();
    localStorage.setItem(THEME_KEY, 'aurora');
    const stop = followStoredTheme();
    expect(document.documentElement.dataset.theme).toBe('aurora');
    window.dispatchEvent(new StorageEvent('storage', { key: THEME_KEY, newValue: 'sunset' }));
    expect(document.documentElement.dataset.theme).toBe('sunset');
    window.dispatchEvent(new StorageEvent('storage', { key: 'jvq.lang', newValue: 'de' }));
    expect(document.documentElement.dataset.theme).toBe('sunset');
    stop();
  });
});
