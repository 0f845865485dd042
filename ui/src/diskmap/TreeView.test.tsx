import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { layoutSize } from './testCanvas';
import { dir, file } from './testTrees';
import { TreeView } from './TreeView';
import type { ScanNode } from './scanNode';

const host = mountPoint();
layoutSize(900, 600);
const HOSTILE = '<img src=x onerror=alert(1)>';
const MB = 1_000_000;

function backEnd(answers: Record<string, (args: Args) => unknown>) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      return (answers[cmd] ?? (() => null))(args);
    },
    subscribe: () => () => {},
  });
  return calls;
}

const root = () =>
  dir('/s', [
    dir('/s/docs', [file('/s/docs/big.bin', 8 * MB), file(`/s/docs/${HOSTILE}`, 2 * MB)]),
    dir('/s/lazy', [], { size: 3 * MB, allocation_size: 3 * MB }),
    dir('/s/vault', [file('/s/vault/k', 1 * MB)], { protected: true }),
    file('/s/line\nbreak.txt', 1 * MB),
  ]);

async function mount(tree: ScanNode = root(), scannedPath = tree.path) {
  const events = { deleted: 0 };
  act(() =>
    render(
      <>
        <TreeView root={tree} scannedPath={scannedPath} selectedPath={null} onSelect={() => {}} onContextMenu={() => {}} onDeleted={() => (events.deleted += 1)} />
        <ConfirmHost />
      </>,
      host,
    ),
  );
  await settle();
  return events;
}

const row = (path: string) => host.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`);
const box = (path: string) => row(path)!.querySelector<HTMLInputElement>('input[type=checkbox]')!;
const click = async (element: Element) => {
  await act(async () => void (element as HTMLElement).click());
  await settle();
};
const confirm = () => click(host.querySelector('.trash-action.large')!);

describe('TreeView', () => {
  it('shows names as text, and counts a ticked folder once with what is ticked inside it', async () => {
    backEnd({});
    await mount();
    expect(row(`/s/docs/${HOSTILE}`)).toBeNull();
    await click(row('/s/docs')!);
    expect(row(`/s/docs/${HOSTILE}`)!.querySelector('.tree-label')!.textContent).toBe(HOSTILE);
    expect(row('/s/line\nbreak.txt')!.querySelector('.tree-label')!.textContent).toBe('line\nbreak.txt');
    expect(host.querySelector('img')).toBeNull();
    await click(box('/s/docs'));
    await click(box(`/s/docs/${HOSTILE}`));
    expect(host.querySelector('.tree-selection-bar')!.textContent).toContain('10.0 MB');
    expect(box('/s/vault').disabled).toBe(true);
    await click(host.querySelector('.tree-header input')!);
    expect(box('/s/vault').checked).toBe(false);
    expect(host.querySelector<HTMLInputElement>('.tree-header input')!.checked).toBe(true);
  });

  it.each([
    { shows: 'the scanned folder', scanned: '/s/docs', tickable: false },
    { shows: 'the scanned folder, named with a trailing slash', scanned: '/s/docs/', tickable: false },
    { shows: 'a folder drilled into below the scanned one', scanned: '/s', tickable: true },
  ])('ticks the top row only when it is not the scanned folder: $shows', async ({ scanned, tickable }) => {
    backEnd({});
    await mount(root().children![0], scanned);
    expect(box('/s/docs').disabled).toBe(!tickable);
    await click(box('/s/docs'));
    expect(host.querySelector('.tree-selection-bar') !== null).toBe(tickable);
    expect(box('/s/docs/big.bin').disabled).toBe(false);
  });

  it('moves the ticked items to the Trash as a manual cleanup, and keeps them ticked when that fails', async () => {
    let refuse = true;
    const calls = backEnd({
      bulk_clean_category: () => {
        if (refuse) throw 'Refusing to remove /s/docs: protected';
        return null;
      },
    });
    const events = await mount();
    await click(box('/s/docs'));
    await click(host.querySelector('[data-testid=tree-trash]')!);
    expect(host.querySelector('.confirm-message')!.textContent).toBe('Move 1 selected item to the Trash?\n\nItems go to the system Trash and can be restored until you empty it.');
    await confirm();
    expect(calls.filter(([cmd]) => cmd === 'bulk_clean_category')).toEqual([['bulk_clean_category', { categoryType: 'manual', paths: ['/s/docs'] }]]);
    expect(calls.some(([cmd]) => cmd === 'clean_junk_items')).toBe(false);
    expect(host.querySelector('[data-testid=tree-error]')!.textContent).toBe('Refusing to remove /s/docs: protected');
    expect(box('/s/docs').checked).toBe(true);
    expect(events.deleted).toBe(0);
    refuse = false;
    await click(host.querySelector('[data-testid=tree-trash]')!);
    await confirm();
    expect(events.deleted).toBe(1);
    expect(host.querySelector('.tree-selection-bar')).toBeNull();
  });

  it('fetches a folder that came without children when it is opened, showing "Loading…" meanwhile', async () => {
    let answer: (tree: ScanNode) => void = () => {};
    const calls = backEnd({ start_scan: () => new Promise((resolve) => (answer = resolve)) });
    await mount();
    await click(row('/s/lazy')!);
    expect(calls).toContainEqual(['start_scan', { path: '/s/lazy', maxDepth: null, detailed: true, scanId: null }]);
    expect(host.querySelector('.tree-loading')!.textContent).toBe('Loading…');
    answer(dir('/s/lazy', [file('/s/lazy/inside.dat', 3 * MB)]));
    await settle();
    expect(host.querySelector('.tree-loading')).toBeNull();
    expect(row('/s/lazy/inside.dat')).not.toBeNull();
  });

  it('exports the CSV under a cleaned-up name, and says so when the save fails', async () => {
    let fail = false;
    const calls = backEnd({
      save_text_file: () => {
        if (fail) throw 'Could not write file: disk full';
        return true;
      },
    });
    await mount(dir('/s/My Stuff/2024', [file('/s/My Stuff/2024/a.txt', 10)], { name: 'My Stuff/2024' }));
    await click(host.querySelector('[data-testid=tree-export]')!);
    const [, args] = calls.find(([cmd]) => cmd === 'save_text_file')!;
    expect(args).toMatchObject({ defaultName: 'My_Stuff_2024-treeview.csv', filterName: 'CSV', extensions: ['csv'] });
    expect(String(args.contents).startsWith('Tree\n')).toBe(true);
    fail = true;
    await click(host.querySelector('[data-testid=tree-export]')!);
    expect(host.querySelector('[data-testid=tree-error]')!.textContent).toBe('Could not export CSV: Could not write file: disk full');
  });
});
