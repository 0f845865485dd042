import { render, type JSX } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { EmptyState } from './EmptyState';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => act(() => render(null, host)));

const illustrationOf = (jsx: JSX.Element) => {
  act(() => render(jsx, host));
  return host.querySelector('.empty-illustration')!.innerHTML;
};

describe('EmptyState', () => {
  it('with a custom title keeps the variant’s art and default body', () => {
    const plainArt = illustrationOf(<EmptyState variant="zero-junk" />);
    const customArt = illustrationOf(<EmptyState variant="zero-junk" title="All Clean" />);
    expect(customArt).toBe(plainArt);
    expect(host.querySelector('h2')!.textContent).toBe('All Clean');
    expect(host.querySelector('p')!.textContent).toBe("Your Mac is tidy — there's nothing to reclaim here right now.");
    const illustration = host.querySelector('.empty-illustration')!;
    expect(illustration.classList.contains('empty-illustration--positive')).toBe(true);
    expect(illustration.getAttribute('data-variant')).toBe('zero-junk');
  });

  it.each([
    ['a variant with its own art differs from the magnifier', 'grant-fda', false],
    ['no-matches draws the magnifier', 'no-matches', true],
    ['an unknown variant draws the magnifier', 'something-else', true],
  ])('%s', (_case, variant, sameAsMagnifier) => {
    const magnifier = illustrationOf(<EmptyState variant="no-results" />);
    expect(illustrationOf(<EmptyState variant={variant} />) === magnifier).toBe(sameAsMagnifier);
  });

  it('shows the radar while scanning, whatever the variant', () => {
    act(() => render(<EmptyState variant="pick-target" scanning />, host));
    const illustration = host.querySelector('.empty-illustration')!;
    expect(illustration.classList.contains('empty-illustration--scanning')).toBe(true);
    expect(illustration.querySelector('.empty-scan-sweep')).not.toBeNull();
    expect(illustration.querySelector('.empty-scan-ping')).not.toBeNull();
  });
});
