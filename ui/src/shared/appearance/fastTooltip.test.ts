import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFastTooltip } from './fastTooltip';

let uninstall: () => void;
let button: HTMLButtonElement;
let outside: HTMLDivElement;

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<button title="Rescan <b>now</b>">x</button><div>elsewhere</div>';
  button = document.querySelector('button')!;
  outside = document.querySelector('div')!;
  uninstall = installFastTooltip(document);
});

afterEach(() => {
  uninstall();
  vi.useRealTimers();
});

const tooltip = () => document.querySelector<HTMLElement>('[role="tooltip"]')!;
const hover = (el: Element) => el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
const leave = (from: Element, to: Element) => from.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: to }));

describe('FastTooltip', () => {
  it('leaving before the delay shows nothing and gives the title back', () => {
    hover(button);
    expect(button.hasAttribute('title')).toBe(false);
    vi.advanceTimersByTime(200);
    leave(button, outside);
    vi.advanceTimersByTime(500);
    expect(tooltip().hidden).toBe(true);
    expect(button.getAttribute('title')).toBe('Rescan <b>now</b>');
  });

  it('after the delay shows the title as text, and a key press hides it', () => {
    hover(button);
    vi.advanceTimersByTime(300);
    expect(tooltip().hidden).toBe(false);
    expect(tooltip().textContent).toBe('Rescan <b>now</b>');
    expect(tooltip().querySelector('b')).toBeNull();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    expect(tooltip().hidden).toBe(true);
    expect(button.getAttribute('title')).toBe('Rescan <b>now</b>');
  });
});
