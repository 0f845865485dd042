import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { TrashPreviewDialog } from './TrashPreviewDialog';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => render(null, host));

const hostile = '/h/Library/Logs/<img src=x onerror=alert(1)>.log';

const show = (onConfirm: () => Promise<void>) =>
  act(() => {
    render(
      <TrashPreviewDialog title="Preview" loading={false} loadError={null} onRetry={() => {}} onClose={() => {}} onConfirm={onConfirm}
        preview={{ paths: ['/h/Library/Caches/app', hostile], total_bytes: 8192, warnings: [] }} />,
      host,
    );
  });

const moveButton = () => [...host.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Move'))!;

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
});
