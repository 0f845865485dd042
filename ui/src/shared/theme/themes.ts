// Colour themes. The page root carries `data-theme` and `data-mode`; every theme rule in the
// style sheets keys off those two, and the native window frame follows the mode.

import { useEffect, useState } from 'preact/hooks';
import { setWindowTheme } from '../shell/bridge';
import { readStored, safeLocalStorage, writeStored } from '../storage';

export const themes = [
  { id: 'white', name: 'White', description: 'Light appearance', swatches: ['#edf1f4', '#146a49'] },
  { id: 'midnight', name: 'Midnight', description: 'macOS Dark Mode theme', swatches: ['#0a84ff', '#1e1e1e'] },
  { id: 'indigo', name: 'Indigo', description: 'Apple system indigo & teal', swatches: ['#5e5ce6', '#7d7aff'] },
  { id: 'ocean', name: 'Ocean', description: 'Apple system blue & cyan', swatches: ['#0a84ff', '#64d2ff'] },
  { id: 'graphite', name: 'Graphite', description: 'macOS Graphite accent', swatches: ['#98989d', '#c7c7cc'] },
  { id: 'forest', name: 'Forest', description: 'Apple system green & mint', swatches: ['#30d158', '#63e6e2'] },
  { id: 'aurora', name: 'Aurora', description: 'Apple system purple', swatches: ['#bf5af2', '#da8fff'] },
  { id: 'sunset', name: 'Sunset', description: 'Apple system orange & yellow', swatches: ['#ff9f0a', '#ffd60a'] },
  { id: 'blossom', name: 'Blossom', description: 'Apple system pink & red', swatches: ['#ff375f', '#ff6482'] },
] as const;

export type ThemeId = (typeof themes)[number]['id'];
export const THEME_KEY = 'jvq.theme';
export const DEFAULT_THEME: ThemeId = 'white';

export const isThemeId = (id: unknown): id is ThemeId => themes.some((theme) => theme.id === id);

export const themeMode = (id: ThemeId): 'light' | 'dark' => (id === 'white' ? 'light' : 'dark');

export function storedTheme(storage: Storage | null): ThemeId {
  const stored = readStored(storage, THEME_KEY);
  return isThemeId(stored) ? stored : DEFAULT_THEME;
}

export function applyTheme(id: ThemeId): void {
  const root = document.documentElement;
  root.setAttribute('data-theme', id);
  root.setAttribute('data-mode', themeMode(id));
  // A shell without native window themes (or a browser) refuses; the page looks right anyway.
  setWindowTheme(themeMode(id)).catch(() => {});
}

// The main window's theme: the stored one at first, stored and applied on every change.
export function useTheme(): [ThemeId, (id: ThemeId) => void] {
  const [theme, setTheme] = useState<ThemeId>(() => storedTheme(safeLocalStorage()));
  useEffect(() => applyTheme(theme), [theme]);
  const choose = (id: ThemeId) => {
    if (!isThemeId(id)) return;
    writeStored(safeLocalStorage(), THEME_KEY, id);
    setTheme(id);
  };
  return [theme, choose];
}

// The popover follows whatever the main window stores, without a reload.
export function followStoredTheme(): () => void {
  applyTheme(storedTheme(safeLocalStorage()));
  const onStorage = (event: StorageEvent) => {
    if (event.key === THEME_KEY) applyTheme(isThemeId(event.newValue) ? event.newValue : DEFAULT_THEME);
  };
  window.addEventListener('storage', onStorage);
  return () => window.removeEventListener('storage', onStorage);
}
