import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage, mountPoint } from '../shared/testing/kit';
import { decideLaunchSplash, LaunchSplash, SPLASH_SHOWN_KEY } from './LaunchSplash';

describe('whether the splash shows', () => {
  it.each([
    { name: 'a person’s first load', webdriver: false, forced: undefined, shownBefore: false, shows: true },
    { name: 'under automation', webdriver: true, forced: undefined, shownBefore: false, shows: false },
    { name: 'under automation when forced', webdriver: true, forced: true, shownBefore: false, shows: true },
    { name: 'a reload in the same session', webdriver: false, forced: undefined, shownBefore: true, shows: false },
    { name: 'forced but already shown', webdriver: true, forced: true, shownBefore: true, shows: false },
  ])('$name', ({ webdriver, forced, shownBefore, shows }) => {
    const session = memoryStorage(shownBefore ? { [SPLASH_SHOWN_KEY]: '1' } : {});
    const win = { navigator: { webdriver }, sessionStorage: session, __BL_FORCE_SPLASH__: forced };
    expect(decideLaunchSplash(win)).toBe(shows);
    expect(session.getItem(SPLASH_SHOWN_KEY) !== null).toBe(shows || shownBefore);
  });

  it('shows once and then not again in the session', () => {
    const win = { navigator: { webdriver: false }, sessionStorage: memoryStorage() };
    expect([decideLaunchSplash(win), decideLaunchSplash(win)]).toEqual([true, false]);
  });
});

describe('splash timing', () => {
  const host = mountPoint();
  afterEach(() => vi.useRealTimers());

  it('starts leaving at 780 ms and is gone at 1,000 ms', () => {
    vi.useFakeTimers();
    act(() => render(<LaunchSplash />, host));
    const splash = () => host.querySelector('.launch-splash');
    expect(splash()!.getAttribute('aria-label')).toBe('Opening Brisklane');
    expect(splash()!.textContent).toBe('Brisklane');
    act(() => void vi.advanceTimersByTime(779));
    expect(splash()!.classList.contains('leaving')).toBe(false);
    act(() => void vi.advanceTimersByTime(1));
    expect(splash()!.classList.contains('leaving')).toBe(true);
    act(() => void vi.advanceTimersByTime(219));
    expect(splash()).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(splash()).toBeNull();
  });
});
