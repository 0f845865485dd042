import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/i18n';
import { LanguageMenu } from './menus';

const host = document.createElement('div');
document.body.appendChild(host);

afterEach(() => {
  render(null, host);
  setLanguage('en');
  localStorage.clear();
});

const open = () => act(() => host.querySelector<HTMLButtonElement>('button[aria-label="Language"]')!.click());
const items = () => [...host.querySelectorAll<HTMLButtonElement>('[role="menuitemradio"]')];

describe('LanguageMenu', () => {
  it('lists the twelve languages, marks the current one and switches on a choice', () => {
    render(<LanguageMenu />, host);
    open();
    expect(items()).toHaveLength(12);
    expect(items().filter((i) => i.getAttribute('aria-checked') === 'true').map((i) => i.textContent)).toEqual(['Englishen']);
    act(() => items().find((i) => i.textContent?.startsWith('العربية'))!.click());
    expect(document.documentElement.dir).toBe('rtl');
    expect(localStorage.getItem('jvq.lang')).toBe('ar');
    expect(items()).toHaveLength(0);
  });

  it.each([
    { name: 'Escape', close: () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })) },
    { name: 'a press outside', close: () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })) },
  ])('closes on $name', ({ close }) => {
    render(<LanguageMenu />, host);
    open();
    expect(items()).toHaveLength(12);
    act(() => {
      close();
    });
    expect(items()).toHaveLength(0);
  });
});
