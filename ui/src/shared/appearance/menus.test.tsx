import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n/i18n';
import { LanguageMenu } from './menus';

const host = document.createElement('div');
document.body.appendChild(host);

afterEach(async () => {
  render(null, host);
  await setLanguage('en');
  localStorage.clear();
});

const open = () => act(() => host.querySelector<HTMLButtonElement>('button[aria-label="Language"]')!.click());
const items = () => [...host.querySelectorAll<HTMLButtonElement>('[role="menuitemradio"]')];

describe('LanguageMenu', () => {
  it('lists the twelve languages, marks the current one and switches on a choice', async () => {
    render(<LanguageMenu />, host);
    open();
    expect(items()).toHaveLength(12);
    expect(items().filter((i) => i.getAttribute('aria-checked') === 'true').map((i) => i.textContent)).toEqual(['Englishen']);
    act(() => items().find((i) => i.textContent?.startsWith('العربية'))!.click());
    expect(items()).toHaveLength(0);
    // The Arabic table comes as a script of its own; the page turns once it is in.
    await vi.waitFor(() => expect(document.documentElement.dir).toBe('rtl'));
    expect(localStorage.getItem('jvq.lang')).toBe('ar');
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
