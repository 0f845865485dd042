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

  it('puts only the visible rows of 100,000 in the DOM and follows the scroll', async () => {
    host = document.createElement('div');
    document.body.appendChild(host);
    const items = Array.from({ length: 100_000 }, (_, i) => `row ${i}`);
    await act(() => {
      render(<WindowedList items={items} rowHeight={20} height={200} rowKey={(_, i) => i} renderRow={(item) => <span>{item}</span>} />, host);
    });
    const shown = () => [...host.querySelectorAll('.windowed-row span')].map((e) => e.textContent);
    expect(shown().length).toBeLessThan(30);
    expect(shown()[0]).toBe('row 0');
    const viewport = host.querySelector('.windowed-list') as HTMLDivElement;
    await act(() => {
      viewport.scrollTop = 50_000 * 20;
      viewport.dispatchEvent(new Event('scroll'));
    });
    expect(shown()).toContain('row 50000');
    expect(shown()).not.toContain('row 0');
    expect(shown().length).toBeLessThan(30);
  });
});
