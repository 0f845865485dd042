import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { AppAvatar, avatarHue, avatarInitials } from './AppAvatar';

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
