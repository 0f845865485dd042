import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { TrashPreviewDialog } from './TrashPreviewDialog';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => render(null, host));

const hostile = '/h/Library/Logs/<img src=x onerror=alert(1)>.log';

const show = (onConfirm: () => Promise<void>, onCancel: () => void = () => {}) =>
  act(() => {
    render(
      <TrashPreviewDialog isOpen title="Preview" isLoading={false} loadError={null} onRetry={() => {}} onCancel={onCancel} onConfirm={onConfirm}
        preview={{ paths: ['/h/Library/Caches/app', hostile], total_bytes: 8192, warnings: [] }} />,
      host,
    );
  });

const moveButton = () => host.querySelector<HTMLButtonElement>('.trash-action')!;

describe('TrashPreviewDialog', () => {
  it('lists paths as text under their groups and counts them on the button', async () => {
    await show(async () => {});
    expect(host.querySelector('img')).toBeNull();
    expect([...host.querySelectorAll('.preview-path')].map((e) => e.textContent)).toEqual(['/h/Library/Caches/app', hostile]);
    expect([...host.querySelectorAll('.preview-group h3')].map((e) => e.textContent)).toEqual(['Caches 1 file', 'Logs 1 file']);
    expect(moveButton().textContent).toBe('Move 2 Items to Trash');
  });

  it('keeps the dialog and shows why when the move fails', async () => {
    await show(() => Promise.reject(new Error('Trash is not writable')));
    await act(async () => moveButton().click());
    expect(host.querySelector('[role=alert]')?.textContent).toContain('Trash is not writable');
  });

  it('cannot be closed while the items are moving', async () => {
    let cancelled = 0;
    let finish: () => void = () => {};
    await show(() => new Promise<void>((resolve) => (finish = resolve)), () => (cancelled += 1));
    await act(async () => moveButton().click());
    expect(moveButton().textContent).toContain('Moving to Trash…');
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    (host.querySelector('.modal-overlay') as HTMLElement).click();
    expect(cancelled).toBe(0);
    await act(async () => finish());
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(cancelled).toBe(1);
  });

  it('keeps every group’s heading and count for thousands of paths, with only the rows in view in the page', async () => {
    const paths = [
      ...Array.from({ length: 6000 }, (_, i) => `/h/Library/Caches/c${i}`),
      ...Array.from({ length: 4000 }, (_, i) => `/h/Downloads/d${i}`),
    ];
    await act(() => {
      render(
        <TrashPreviewDialog isOpen title="Preview" isLoading={false} loadError={null} onRetry={() => {}} onCancel={() => {}} onConfirm={async () => {}}
          preview={{ paths, total_bytes: 1, warnings: [] }} />,
        host,
      );
    });
    expect([...host.querySelectorAll('.preview-group h3')].map((e) => e.textContent)).toEqual(['Caches 6000 files', 'Other 4000 files']);
    expect(host.querySelectorAll('.preview-path').length).toBeLessThan(80);
    expect([...host.querySelectorAll('.preview-group')].map((g) => g.querySelector('[aria-setsize]')?.getAttribute('aria-setsize'))).toEqual(['6000', '4000']);
    expect(moveButton().textContent).toBe('Move 10000 Items to Trash');
  });
});

