import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { WindowedList } from './WindowedList';
import { visibleRows } from './windowing';

describe('visibleRows', () => {
  it.each([
    ['top of the list', 1000, 0, { start: 0, end: 15 }],
    ['scrolled into the middle', 1000, 5000, { start: 196, end: 215 }],
    ['past the end', 20, 99999, { start: 20, end: 20 }],
    ['empty list', 0, 0, { start: 0, end: 0 }],
  ])('%s', (_name, total, scrollTop, expected) => {
    expect(visibleRows(total, 25, scrollTop, 250)).toEqual(expected);
  });
});

describe('WindowedList', () => {
  let host: HTMLDivElement;
  afterEach(() => {
    render(null, host);
    host.remove();
  });
  const items = Array.from({ length: 100_000 }, (_, i) => `row ${i}`);
  const mount = () =>
    act(() => {
      host = document.createElement('div');
      document.body.appendChild(host);
      render(<WindowedList items={items} rowHeight={20} maxHeight={200} rowKey={(_, i) => i} renderRow={(item) => <button type="button">{item}</button>} />, host);
    });
  const shown = () => [...host.querySelectorAll('.windowed-row button')].map((e) => e.textContent);
  const scrollTo = (top: number) =>
    act(() => {
      const viewport = host.querySelector('.windowed-list') as HTMLDivElement;
      viewport.scrollTop = top;
      viewport.dispatchEvent(new Event('scroll'));
    });

  it('puts only the visible rows of 100,000 in the DOM and follows the scroll', async () => {
    await mount();
    expect(shown().length).toBeLessThan(30);
    expect(shown()[0]).toBe('row 0');
    expect(host.querySelector('.windowed-row')!.getAttribute('aria-setsize')).toBe('100000');
    await scrollTo(50_000 * 20);
    expect(shown()).toContain('row 50000');
    expect(host.querySelector('.windowed-row')!.getAttribute('aria-posinset')).toBe('49997');
    expect(shown()).not.toContain('row 0');
    expect(shown().length).toBeLessThan(30);
  });

  it('keeps the focused row in the page while it scrolls out of view', async () => {
    await mount();
    const focused = host.querySelector<HTMLButtonElement>('.windowed-row button')!;
    act(() => focused.focus());
    await scrollTo(50_000 * 20);
    expect(shown()).toContain('row 0');
    expect(document.activeElement).toBe(focused);
    act(() => focused.blur());
    expect(shown()).not.toContain('row 0');
  });

  it('is as tall as its rows up to the limit', async () => {
    host = document.createElement('div');
    document.body.appendChild(host);
    await act(() => render(<WindowedList items={['a', 'b']} rowHeight={20} maxHeight={200} rowKey={(_, i) => i} renderRow={(item) => item} />, host));
    expect((host.querySelector('.windowed-list') as HTMLElement).style.height).toBe('40px');
  });
});
