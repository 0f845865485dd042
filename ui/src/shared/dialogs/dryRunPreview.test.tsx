import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { dryRunPreview } from './dryRunPreview';
import { TrashPreview } from './TrashPreviewDialog';

const host = document.createElement('div');
document.body.appendChild(host);
afterEach(() => render(null, host));

const settle = () => act(async () => {});

describe('a dry-run preview shown through TrashPreview', () => {
  it('asks again for the same paths after a failed dry run, and shows the answer', async () => {
    const asked: string[][] = [];
    const replies = [() => Promise.reject(new Error('Dry run failed')), () => Promise.resolve({ paths: ['/h/a', '/h/b'], total_bytes: 10, warnings: [] })];
    let open: (paths: string[]) => void = () => {};
    function Owner() {
      const [preview, control] = dryRunPreview((paths) => {
        asked.push(paths);
        return replies[asked.length - 1]();
      });
      open = control.show;
      return <TrashPreview title="Preview" state={preview} onRetry={control.retry} onCancel={control.close} onConfirm={async () => {}} />;
    }
    await act(() => render(<Owner />, host));
    expect(host.querySelector('[data-testid="trash-preview"]')).toBeNull();

    await act(() => open(['/h/a', '/h/b']));
    await settle();
    expect(host.querySelector('.preview-error')?.textContent).toContain('Dry run failed');

    await act(() => host.querySelector<HTMLButtonElement>('.preview-error button')!.click());
    await settle();
    expect(asked).toEqual([['/h/a', '/h/b'], ['/h/a', '/h/b']]);
    expect([...host.querySelectorAll('.preview-path')].map((e) => e.textContent)).toEqual(['/h/a', '/h/b']);
  });
});
