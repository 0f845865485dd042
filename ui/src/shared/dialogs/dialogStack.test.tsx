// Two dialogs open at once: the one on top takes the keys and the focus, and closing it hands
// both back to the one beneath.

import { act } from 'preact/test-utils';
import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { mountPoint } from '../testing/kit';
import { setTransport } from '../shell/bridge';
import { PageDialogs } from '../shell/PageDialogs';
import { askConfirm, ConfirmHost } from './ConfirmDialog';
import { DiffPreviewDialog } from './DiffPreviewDialog';
import { TrashPreviewDialog } from './TrashPreviewDialog';

const host = mountPoint();
const press = (key: string, shiftKey = false) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));
  });
const button = (scope: ParentNode, label: string) =>
  [...scope.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === label)!;

// A browser-backend shell whose save dialog the page draws itself.
function browserShell() {
  const replies: unknown[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      if (cmd === 'shell:dialog_reply') replies.push(args);
      return null;
    },
    subscribe: (event, cb) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
  });
  return { replies, ask: (question: unknown) => act(() => listeners.get('shell://dialog')!(question)) };
}

describe('the dialog stack', () => {
  it('closes only the top dialog on Escape, then the one beneath', async () => {
    let previewCancelled = 0;
    act(() =>
      render(
        <>
          <TrashPreviewDialog isOpen title="Preview" isLoading={false} loadError={null} onRetry={() => {}} onConfirm={async () => {}}
            onCancel={() => (previewCancelled += 1)} preview={{ paths: ['/h/a'], total_bytes: 1, warnings: [] }} />
          <ConfirmHost />
        </>,
        host,
      ),
    );
    let answer: Promise<boolean> = Promise.resolve(true);
    act(() => {
      answer = askConfirm({ title: 'Sure?', message: 'm' });
    });
    const confirmCard = host.querySelector('.confirm-card')!;
    expect(confirmCard.contains(document.activeElement)).toBe(true);

    await press('Escape');
    await expect(answer).resolves.toBe(false);
    expect(host.querySelector('.confirm-card')).toBeNull();
    expect(previewCancelled).toBe(0);
    expect(host.querySelector('[data-testid="trash-preview"]')!.contains(document.activeElement)).toBe(true);

    await press('Escape');
    expect(previewCancelled).toBe(1);
  });

  it('draws the newest dialog above the older ones', () => {
    act(() =>
      render(
        <>
          <ConfirmHost />
          <DiffPreviewDialog title="Diff" reclaimed={[{ path: '/h/a', size: 1 }]} onExecute={() => {}} onCancel={() => {}} busy={false} />
        </>,
        host,
      ),
    );
    act(() => {
      void askConfirm({ title: 'Sure?', message: 'm' });
    });
    const layer = (selector: string) => Number((host.querySelector(selector)!.closest('.modal-overlay') as HTMLElement).style.zIndex);
    // The confirmation comes first in the page but opened last.
    expect(layer('.confirm-card')).toBeGreaterThan(layer('.diff-modal'));
  });

  it('keeps Tab and Escape in a save dialog drawn over the diff preview, then gives focus back', async () => {
    const shell = browserShell();
    let diffCancelled = 0;
    act(() =>
      render(
        <>
          <DiffPreviewDialog title="Diff" reclaimed={[{ path: '/h/a', size: 1 }]} onExecute={() => {}} onCancel={() => (diffCancelled += 1)} busy={false} />
          <PageDialogs />
        </>,
        host,
      ),
    );
    const diff = host.querySelector('.diff-modal')!;
    const exportButton = button(diff, 'Export Diff (.patch)');
    exportButton.focus();
    shell.ask({ id: 4, kind: 'save', title: 'Save patch', suggested_name: 'a.patch' });
    const save = host.querySelector<HTMLElement>('.page-dialog')!;
    const path = save.querySelector<HTMLInputElement>('input')!;
    expect(document.activeElement).toBe(path);

    await press('Tab');
    expect(save.contains(document.activeElement)).toBe(true);
    button(save, 'Save').focus();
    await press('Tab');
    expect(document.activeElement).toBe(path);

    await press('Escape');
    expect(shell.replies).toEqual([{ id: 4, answer: null }]);
    expect(host.querySelector('.page-dialog')).toBeNull();
    expect(diffCancelled).toBe(0);
    expect(document.activeElement).toBe(exportButton);
  });
});
