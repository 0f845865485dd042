import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { settle } from '../shared/testing/kit';
import { AppleJunkView, type AppleJunkItem } from './AppleJunkView';

const host = document.createElement('div');
document.body.appendChild(host);

const file = (path: string, kind: string, size: number): AppleJunkItem => ({ path, name: path.split('/').pop()!, size, kind });
const shared = file('/h/shared.jpg', 'mail-attachment', 30);

function backEnd() {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_mail_attachments') return [file('/h/Mail/a.pdf', 'mail-attachment', 100), shared];
      if (cmd === 'scan_photos_derivatives') return [file('/h/Photos/t.jpg', 'photos-derivative', 10), { ...shared, kind: 'photos-derivative' }];
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;
const row = (path: string) => host.querySelector<HTMLElement>(`[data-testid=file-row][data-path="${path}"]`)!;
const footer = () => host.querySelector('.action-footer-summary')?.textContent;

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('AppleJunkView', () => {
  it('keeps one selection over both tabs but counts only the shown tab', async () => {
    const calls = backEnd();
    act(() => render(<><AppleJunkView /><ConfirmHost /></>, host));
    await settle();
    await act(async () => button('Scan Now').click());
    await settle();
    expect(calls.map(([cmd]) => cmd)).toEqual(expect.arrayContaining(['scan_mail_attachments', 'scan_photos_derivatives']));
    await act(async () => row('/h/Mail/a.pdf').click());
    expect(footer()).toBe('1 selected · 100 B');
    await act(async () => (host.querySelector('[data-tab=photos]') as HTMLButtonElement).click());
    expect(footer()).toBe('0 selected · 0 B');
    await act(async () => (host.querySelector('[data-tab=mail]') as HTMLButtonElement).click());
    expect(footer()).toBe('1 selected · 100 B');
  });

  it('removes cleaned Photos files from the Mail list too and clears the selection', async () => {
    const calls = backEnd();
    act(() => render(<><AppleJunkView /><ConfirmHost /></>, host));
    await settle();
    await act(async () => button('Scan Now').click());
    await settle();
    await act(async () => row('/h/Mail/a.pdf').click());
    await act(async () => (host.querySelector('[data-tab=photos]') as HTMLButtonElement).click());
    await act(async () => row('/h/shared.jpg').click());
    await act(async () => button('Move to Trash (30 B)').click());
    expect(document.querySelector('#confirm-message')?.textContent).toBe('Move 1 item to the Trash? They can be restored from the Trash until you empty it.');
    await act(async () => (document.querySelector('.confirm-card .danger') as HTMLButtonElement).click());
    await settle();
    expect(calls.find(([cmd]) => cmd === 'clean_apple_junk_items')![1]).toEqual({ paths: ['/h/shared.jpg'] });
    expect(host.querySelector('[data-testid=applejunk-notice]')?.textContent).toBe('Moved to Trash (recoverable)');
    await act(async () => (host.querySelector('[data-tab=mail]') as HTMLButtonElement).click());
    expect(row('/h/shared.jpg')).toBeNull();
    expect(footer()).toBe('0 selected · 0 B');
  });
});
