import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { CLEANED_EVENT } from '../shared/review/reviewPrompt';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { settle } from '../shared/testing/kit';
import { ChatAttachmentsView } from './ChatAttachmentsView';
import type { ChatAttachmentItem } from './chatModel';

const host = document.createElement('div');
document.body.appendChild(host);

const item = (path: string, app: string, size: number): ChatAttachmentItem => ({ path, name: path.split('/').pop()!, size, app, description: `${app} media`, safe_default: false });

const found = (): ChatAttachmentItem[] => [
  item('/h/WhatsApp/a', 'whatsapp', 300),
  item('/h/Messages/b', 'messages', 200),
  item('/h/WhatsApp/c', 'whatsapp', 100),
  item('/h/Desktop/Screenshot 1.png', 'screenshots', 50),
];

function backEnd(options: { empty?: boolean; cleanFails?: boolean; previewFails?: boolean } = {}) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_chat_attachments') return options.empty ? [] : found();
      if (cmd === 'clean_chat_attachments' && options.cleanFails) throw 'Refusing to remove /h/WhatsApp/a: not a chat attachment folder or screenshot file';
      if (cmd === 'quicklook_preview' && options.previewFails) throw 'No previewer answered for /h/Desktop/Screenshot 1.png';
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;
const row = (path: string) => host.querySelector<HTMLElement>(`[data-testid=file-row][data-path="${path}"]`)!;
const rows = () => [...host.querySelectorAll<HTMLElement>('[data-testid=file-row]')].map((r) => r.dataset.path);

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

async function scanned(access: boolean | null = true, calls = backEnd()) {
  act(() => render(<><ChatAttachmentsView hasFullDiskAccess={access} /><ConfirmHost /></>, host));
  await settle();
  await act(async () => button('Scan Now').click());
  await settle();
  return calls;
}

describe('ChatAttachmentsView', () => {
  it('lists the media by name with nothing selected', async () => {
    const calls = await scanned();
    expect(calls[0]).toEqual(['estimate_reclaimable', expect.objectContaining({ categories: ['messages'] })]);
    expect(rows()).toEqual(['/h/WhatsApp/a', '/h/Messages/b', '/h/WhatsApp/c', '/h/Desktop/Screenshot 1.png']);
    expect(host.querySelectorAll('[data-testid=file-row] input:checked')).toHaveLength(0);
    expect(row('/h/Messages/b').textContent).toContain('Messages');
  });

  it('names the apps in order of the selection and removes what was confirmed', async () => {
    const calls = await scanned();
    const cleaned: unknown[] = [];
    const onCleaned = (e: Event) => cleaned.push((e as CustomEvent).detail);
    window.addEventListener(CLEANED_EVENT, onCleaned);
    await act(async () => button('Size').click());
    for (const path of ['/h/WhatsApp/a', '/h/Messages/b', '/h/WhatsApp/c']) await act(async () => row(path).click());
    await act(async () => button('Move to Trash (600 B)').click());
    expect(document.querySelector('#confirm-message')?.textContent).toContain('3 items (600 B) from WhatsApp, Messages to the Trash');
    await act(async () => (document.querySelector('.confirm-card .danger') as HTMLButtonElement).click());
    await settle();
    window.removeEventListener(CLEANED_EVENT, onCleaned);
    expect(calls.find(([cmd]) => cmd === 'clean_chat_attachments')![1]).toEqual({ paths: ['/h/WhatsApp/a', '/h/Messages/b', '/h/WhatsApp/c'] });
    expect(cleaned).toEqual([{ bytes: 600 }]);
    expect(rows()).toEqual(['/h/Desktop/Screenshot 1.png']);
    expect(host.querySelector('[data-testid=chatattach-notice]')?.textContent).toBe('Moved to Trash (recoverable). Empty the Trash to free the space.');
  });

  it('shows a refusal and scans again without the runner', async () => {
    const calls = await scanned(true, backEnd({ cleanFails: true }));
    await act(async () => row('/h/WhatsApp/a').click());
    await act(async () => button('Move to Trash').click());
    await act(async () => (document.querySelector('.confirm-card .danger') as HTMLButtonElement).click());
    await settle();
    expect(host.querySelector('[data-testid=chatattach-error]')?.textContent).toContain('Refusing to remove /h/WhatsApp/a');
    const scans = calls.filter(([cmd]) => cmd === 'scan_chat_attachments');
    expect(scans).toHaveLength(2);
    expect(scans[1][1]).toEqual({ scanId: null });
  });

  it('previews a row from its Preview column without selecting it, and shows a failed preview in the banner', async () => {
    const calls = await scanned(true, backEnd({ previewFails: true }));
    expect([...host.querySelectorAll('.file-head > span')].map((h) => h.textContent)).toEqual(['', 'Name', 'App', 'Size', 'Preview']);
    const preview = row('/h/Desktop/Screenshot 1.png').querySelector<HTMLButtonElement>('[data-testid=hover-preview]')!;
    expect(preview.getAttribute('aria-label')).toBe('Preview Screenshot 1.png');
    await act(async () => preview.click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'quicklook_preview')).toEqual([['quicklook_preview', { path: '/h/Desktop/Screenshot 1.png' }]]);
    expect(host.querySelectorAll('[data-testid=file-row] input:checked')).toHaveLength(0);
    expect(host.querySelector('[data-testid=chatattach-error]')?.textContent).toContain('No previewer answered');
  });

  it('tells an empty result apart from missing access', async () => {
    await scanned(false, backEnd({ empty: true }));
    expect(host.querySelector('[data-testid=empty-state] h2')?.textContent).toBe('No accessible files found');
    expect(host.querySelector('.fda-skip-banner')).not.toBeNull();
  });
});
