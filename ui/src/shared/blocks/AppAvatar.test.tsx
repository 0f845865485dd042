import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { AppAvatar, avatarBackground, avatarHue, avatarInitials } from './AppAvatar';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => act(() => render(null, host)));

describe('avatarInitials', () => {
  it.each([
    ['three words take the first letters of the first two', 'visual studio code', 'VS'],
    ['one word takes its first two letters in capitals', 'safari', 'SA'],
    ['surrounding and repeated spaces do not count as words', '  Zoom   us ', 'ZU'],
    ['a letter outside the basic plane stays whole', '𝒳ylo', '𝒳Y'],
    ['an empty name', '', '?'],
    ['a name of spaces only', '   ', '?'],
  ])('%s', (_case, name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });
});

describe('avatarHue', () => {
  // The 32-bit string hash of these names is well known; the last one wraps to the lowest value.
  it.each([
    ['hello', 99162322 % 360],
    ['polygenelubricants', 2147483648 % 360],
    ['A', 65],
  ])('%s', (name, hue) => {
    expect(avatarHue(name)).toBe(hue);
  });
});

// The contrast of white on an `hsl(h, s%, l%)` colour, by the relative luminance of WCAG 2.
function whiteContrast(hsl: string): number {
  const [h, s, l] = hsl.match(/[\d.]+/g)!.map(Number);
  const a = (s / 100) * Math.min(l / 100, 1 - l / 100);
  const channel = (n: number) => {
    const k = (n + h / 30) % 12;
    const value = l / 100 - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  };
  const luminance = 0.2126 * channel(0) + 0.7152 * channel(8) + 0.0722 * channel(4);
  return 1.05 / (luminance + 0.05);
}

describe('avatarBackground', () => {
  it('keeps the white initials at 4.5:1 or more at every hue', () => {
    const hues = Array.from({ length: 360 }, (_, hue) => hue);
    expect(hues.filter((hue) => whiteContrast(avatarBackground(hue)) < 4.5)).toEqual([]);
  });
});

describe('AppAvatar', () => {
  it('gives the same name the same colour every time it is drawn', () => {
    act(() =>
      render(
        <>
          <AppAvatar name="Safari" />
          <AppAvatar name="Safari" compact />
        </>,
        host,
      ),
    );
    const [first, second] = [...host.querySelectorAll<HTMLElement>('.app-avatar-monogram')];
    expect(first.style.background).toBe(second.style.background);
    expect(first.getAttribute('aria-hidden')).toBe('true');
    expect(second.classList.contains('app-avatar--compact')).toBe(true);
  });

  it('falls back to the monogram when the icon fails to load', () => {
    act(() => render(<AppAvatar name="Notes" png="AAAA" />, host));
    const image = host.querySelector('img')!;
    expect(image.getAttribute('src')).toBe('data:image/png;base64,AAAA');
    act(() => {
      image.dispatchEvent(new Event('error'));
    });
    expect(host.querySelector('img')).toBeNull();
    expect(host.querySelector('.app-avatar-monogram')!.textContent).toBe('NO');
  });
});
