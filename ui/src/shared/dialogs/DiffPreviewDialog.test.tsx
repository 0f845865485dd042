import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { mountPoint } from '../testing/kit';
import { DiffPreviewDialog } from './DiffPreviewDialog';

const host = mountPoint();

describe('DiffPreviewDialog', () => {
  it('lists thousands of entries with only the lines in view in the page, and still counts them all', async () => {
    const reclaimed = Array.from({ length: 10_000 }, (_, i) => ({ path: `/h/.Trash/f${i}`, size: 1000 }));
    const preserved = [{ path: '/h/keep', size: 5 }];
    await act(() => {
      render(<DiffPreviewDialog title="Empty Trash" reclaimed={reclaimed} preserved={preserved} onExecute={() => {}} onCancel={() => {}} busy={false} />, host);
    });
    const lines = () => [...host.querySelectorAll('.diff-line')];
    expect(lines().length).toBeLessThan(80);
    expect(lines()[0].textContent).toBe('-/h/.Trash/f0 [1.00 KB]');
    expect(host.querySelector('[aria-setsize]')!.getAttribute('aria-setsize')).toBe('10001');
    expect(host.querySelector('.diff-summary')!.textContent).toBe('10000 files changed, -10.0 MB space reclaimed (DRY RUN)');
    const list = host.querySelector<HTMLElement>('.windowed-list')!;
    await act(() => {
      list.scrollTop = 10_000 * parseFloat(host.querySelector<HTMLElement>('.windowed-row')!.style.height);
      list.dispatchEvent(new Event('scroll'));
    });
    expect(lines().at(-1)!.className).toBe('diff-line diff-context');
    expect(lines().at(-1)!.textContent).toBe(' /h/keep [5 B] preserved');
  });

  it('with no entries says nothing is selected and keeps Execute Deletion off', () => {
    act(() => render(<DiffPreviewDialog title="Clean" reclaimed={[]} onExecute={() => {}} onCancel={() => {}} busy={false} />, host));
    expect(host.querySelector('.diff-empty')!.textContent).toBe('(nothing selected)');
    const execute = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Execute Deletion')!;
    expect(execute.disabled).toBe(true);
  });
});
