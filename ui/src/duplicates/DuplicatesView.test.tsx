import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { fakeBackEnd, mountPoint, readableText, settle } from '../shared/testing/kit';
import { DuplicatesScan } from './duplicatesScan';
import { DuplicatesView } from './DuplicatesView';

const host = mountPoint();

// Two copies whose names differ only in a byte that is not text: they read alike, and each
// must stay a row of its own, named to the back end by the string it came as.
const FOLDER = '/h/caf\u0000E9';
const KEPT = `${FOLDER}/bad\u0000FFname.bin`;
const COPY = `${FOLDER}/bad\u0000FEname.bin`;
const copy = (path: string, modified: number) => ({ path, name: path.split('/').pop()!, size: 10, modified, tracked_git_asset: false });

const buttonStarting = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;
const buttonNamed = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;
const click = async (element: HTMLElement) => {
  await act(async () => element.click());
  await settle();
};

describe('DuplicatesView with names that are not valid text', () => {
  it('scans a chosen folder and moves the copy the user marked, each by the string it came as', async () => {
    const calls = fakeBackEnd((cmd, args) => {
      if (cmd === 'shell:open_dialog') return FOLDER;
      if (cmd === 'scan_duplicates') return { groups: [{ hash: 'h', size: 10, original: copy(KEPT, 100), duplicates: [copy(COPY, 200)], wasted_space: 10, verified: true }], unread_files: 0 };
      if (cmd === 'delete_duplicates' && args.dryRun) return { paths: args.paths, total_bytes: 10, warnings: [] };
      return null;
    });
    act(() =>
      render(
        <>
          <ConfirmHost />
          <DuplicatesView scan={new DuplicatesScan()} />
        </>,
        host,
      ),
    );
    await settle();
    await click(buttonStarting('+ Add Folder'));
    const chip = [...host.querySelectorAll<HTMLElement>('[data-testid="dup-chip"]')].find((c) => c.dataset.path === FOLDER)!;
    expect(chip.textContent).toBe('caf\uFFFD');
    expect(chip.getAttribute('aria-pressed')).toBe('true');
    expect(chip.querySelector('.not-text-mark')).not.toBeNull();
    await click(buttonStarting('Scan Now'));
    expect(calls.find(([cmd]) => cmd === 'scan_duplicates')![1].paths).toEqual([FOLDER]);

    const rows = [...host.querySelectorAll<HTMLElement>('[data-testid="dup-file"]')];
    expect(rows.map((row) => row.dataset.path)).toEqual([KEPT, COPY]);
    expect(rows.map((row) => row.querySelector('.dup-file-name')!.textContent)).toEqual(['bad\uFFFDname.bin', 'bad\uFFFDname.bin']);
    const tips = rows.map((row) => row.querySelector('.dup-file-name .not-text-mark')!.getAttribute('title')!);
    expect(tips[0]).toContain('bad\\xFFname.bin');
    expect(tips[1]).toContain('bad\\xFEname.bin');
    expect(readableText(host)).not.toContain('\u0000');

    await click(rows[1].querySelector('input')!);
    await click(host.querySelector<HTMLElement>('[data-testid="dup-move"]')!);
    await click(buttonNamed('Move to Trash'));
    expect(document.querySelector('[data-testid="trash-preview"] .confirm-name')!.textContent).toBe('/h/caf\\xE9/bad\\xFEname.bin');
    await click(buttonStarting('Move 1 Item to Trash'));
    expect(calls.filter(([cmd]) => cmd === 'delete_duplicates').map(([, args]) => args)).toEqual([{ paths: [COPY], dryRun: true }, { paths: [COPY] }]);
    expect(host.querySelectorAll('[data-testid="dup-group"]')).toHaveLength(0);
  });
});
