import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { askConfirm, ConfirmHost, TrashPathMessage } from './ConfirmDialog';

const host = document.createElement('div');
document.body.appendChild(host);

afterEach(() => act(() => render(null, host)));

const buttons = () => [...host.querySelectorAll<HTMLButtonElement>('.modal-actions button')];
const press = (key: string, shiftKey = false) => document.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true }));

describe('askConfirm', () => {
  it('writes out the direction controls and invisible characters of the path it is about to move', () => {
    act(() => render(<ConfirmHost />, host));
    act(() => void askConfirm({ title: 'Move to Trash?', message: <TrashPathMessage path={'/h/report\u202Efdp.app\u200B'} /> }));
    const path = host.querySelector('.confirm-path')!;
    expect(path.textContent).toBe('/h/report\\u202Efdp.app\\u200B');
    expect([...path.querySelectorAll('.hidden-character')].map((mark) => mark.textContent)).toEqual(['\\u202E', '\\u200B']);
    expect(path.querySelector('bdi')).not.toBeNull();
  });


  it('with an empty cancel label shows one button, and Escape still answers no', async () => {
    act(() => render(<ConfirmHost />, host));
    let answer: Promise<boolean> = Promise.resolve(true);
    act(() => {
      answer = askConfirm({ title: 'Notice', message: 'Done.', confirmLabel: 'OK', cancelLabel: '' });
    });
    expect(buttons().map((b) => b.textContent)).toEqual(['OK']);
    act(() => {
      press('Escape');
    });
    await expect(answer).resolves.toBe(false);
    expect(host.querySelector('.confirm-card')).toBeNull();
  });

  it('styles the confirm button by tone and Trash action, and a new request replaces an open one', async () => {
    act(() => render(<ConfirmHost />, host));
    let first: Promise<boolean> = Promise.resolve(true);
    let second: Promise<boolean> = Promise.resolve(false);
    act(() => {
      first = askConfirm({ title: 'One', message: 'a' });
    });
    expect(buttons().map((b) => b.className)).toEqual(['btn large', 'btn large primary']);
    expect(buttons()[1].textContent).toBe('Confirm');
    act(() => {
      second = askConfirm({ title: 'Two', message: 'b', confirmLabel: 'Move to Trash', tone: 'danger', trashAction: true });
    });
    await expect(first).resolves.toBe(false);
    expect(host.querySelector('#confirm-title')?.textContent).toBe('Two');
    expect(buttons()[1].className).toBe('btn large danger trash-action');
    act(() => buttons()[1].click());
    await expect(second).resolves.toBe(true);
  });

  it('keeps Tab inside the card and starts on the confirm button', () => {
    act(() => render(<ConfirmHost />, host));
    act(() => {
      void askConfirm({ title: 'Wrap', message: 'm' });
    });
    const [cancel, confirm] = buttons();
    expect(document.activeElement).toBe(confirm);
    act(() => {
      press('Tab');
    });
    expect(document.activeElement).toBe(cancel);
    act(() => {
      press('Tab', true);
    });
    expect(document.activeElement).toBe(confirm);
  });
});
