import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { ScanIntro, type ScanPreviewCard } from './ScanIntro';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => {
  act(() => render(null, host));
  host.className = '';
});

const card = (name: string, extra: Partial<ScanPreviewCard> = {}): ScanPreviewCard => ({ icon: 'folder', name, desc: `${name} files`, ...extra });

const intro = (previews: ScanPreviewCard[], scanning = false) => (
  <ScanIntro
    icon="trash"
    title="Scan Your Mac for Junk"
    body="Find unnecessary files."
    cta={<button type="button">Scan Now</button>}
    scanning={scanning}
    progress={<div class="scan-progress">Scanning…</div>}
    previewLabel="What we’ll look for"
    previews={previews}
    footer="Everything goes to the Trash."
  />
);

describe('ScanIntro', () => {
  it.each([
    ['five cards in three columns', 5, '3'],
    ['four cards in four', 4, '4'],
    ['two cards in two', 2, '2'],
  ])('lays out %s', (_case, count, columns) => {
    act(() => render(intro(Array.from({ length: count }, (_, i) => card(`Card ${i}`))), host));
    expect(host.querySelector<HTMLElement>('.scan-preview-grid')!.style.getPropertyValue('--scan-preview-cols')).toBe(columns);
  });

  it.each([
    ['a pending estimate as a placeholder', { estimatePending: true, estimate: 5000 }, null, 'Calculating…'],
    ['a reclaimable estimate by default', { estimate: 2_500_000 }, '~2.50 MB', 'Estimated space you can reclaim'],
    ['a scope estimate', { estimate: 2_500_000, estimateKind: 'scope' as const }, 'Scope: 2.50 MB', 'Size of the data this scan will inspect'],
    ['no estimate at zero', { estimate: 0 }, null, null],
  ])('shows %s', (_case, extra, sizeText, label) => {
    act(() => render(intro([card('Caches', extra)]), host));
    const size = host.querySelector('.scan-preview-size');
    expect(size?.textContent ?? null).toBe(sizeText);
    const labelled = host.querySelector('.scan-preview-skeleton')?.getAttribute('aria-label') ?? size?.getAttribute('title') ?? null;
    expect(labelled).toBe(label);
  });

  it('puts the progress in place of the call to action while scanning and marks the cards', () => {
    act(() => render(intro([card('Caches')], true), host));
    expect(host.querySelector('.scan-intro-progress')!.textContent).toBe('Scanning…');
    expect(host.querySelector('.scan-intro-cta-wrap')).toBeNull();
    expect(host.querySelector('.scan-preview')!.hasAttribute('data-scanning')).toBe(true);
  });

  it('centres the hero and the first row of cards in the enclosing workspace', () => {
    const rects: Record<string, Partial<DOMRect>> = {
      workspace: { top: 100, height: 800 },
      'scan-intro': { top: 150, height: 700 },
      'scan-intro-inner': { top: 174, height: 500 },
      'scan-preview-grid': { top: 374, height: 300 },
      'scan-preview-card': { top: 374, height: 100 },
    };
    const original = HTMLElement.prototype.getBoundingClientRect;
    HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
      const name = Object.keys(rects).find((key) => this.classList.contains(key));
      return { top: 0, height: 0, ...(name ? rects[name] : {}) } as DOMRect;
    };
    try {
      host.className = 'workspace';
      act(() => render(intro([card('A'), card('B'), card('C'), card('D'), card('E'), card('F')]), host));
      // Counted height 500 − (300 − 100) = 300: 100 + (800 − 300) / 2 − 150.
      expect(host.querySelector<HTMLElement>('.scan-intro')!.style.paddingTop).toBe('200px');
    } finally {
      HTMLElement.prototype.getBoundingClientRect = original;
    }
  });
});
