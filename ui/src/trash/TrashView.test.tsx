import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { TrashView } from './TrashView';
import { mountPoint, settle } from '../shared/testing/kit';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';

const host = mountPoint();

const listing = {
  total_size: 3000,
  item_count: 2,
  items: [
    { name: 'old.zip', path: '/h/.Trash/old.zip', size: 1000, is_dir: false, modified: 1_700_000_000 },
    { name: 'Project', path: '/h/.Trash/Project', size: 2000, is_dir: true, modified: null },
  ],
};

function backEnd() {
  const calls: string[] = [];
  const saved: Record<string, unknown>[] = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      if (cmd === 'save_text_file') saved.push(args);
      else calls.push(cmd);
      if (cmd === 'list_trash') return calls.includes('empty_trash') ? { total_size: 0, item_count: 0, items: [] } : listing;
      if (cmd === 'empty_trash') return { bytes_reclaimed: { Ok: 3000 } };
      return null;
    },
    subscribe: () => () => {},
  });
  return { calls, saved };
}

const button = (label: string, within: ParentNode = host) => [...within.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);

describe('TrashView', () => {
  it('in developer mode empties through the diff preview, which lists every item with the fixed note', async () => {
    const { calls, saved } = backEnd();
    const onReclaimed = vi.fn();
    act(() => render(<TrashView developerMode hasFullDiskAccess onReclaimed={onReclaimed} />, host));
    await settle();
    await act(async () => button('Empty Trash (3.00 KB)')!.click());
    const lines = [...host.querySelectorAll('[data-testid=diff-preview] .diff-del')].map((e) => e.textContent);
    expect(lines).toEqual([
      '-/h/.Trash/old.zip [1.00 KB] permanently deleted from Trash — cannot be undone',
      '-/h/.Trash/Project [2.00 KB] permanently deleted from Trash — cannot be undone',
    ]);
    expect(host.querySelector('#diff-title')!.textContent).toContain('Empty Trash');
    expect(calls).not.toContain('empty_trash');
    await act(async () => button('Export Diff (.patch)')!.click());
    expect(saved).toEqual([
      { defaultName: expect.stringMatching(/^brisklane-\d+\.patch$/), contents: expect.stringContaining('- /h/.Trash/Project [2.00 KB]  # permanently deleted from Trash — cannot be undone\n'), filterName: 'Patch', extensions: ['patch'] },
    ]);
    await act(async () => button('Execute Deletion')!.click());
    await settle();
    expect(calls).toEqual(['list_trash', 'empty_trash', 'list_trash']);
    expect(host.querySelector('[data-testid=diff-preview]')).toBeNull();
    expect(onReclaimed).toHaveBeenCalledTimes(1);
  });

  it('asks for Full Disk Access, says when it is still off, and can be put off for this visit', async () => {
    backEnd();
    const recheck = vi.fn(async () => false);
    act(() => render(<TrashView hasFullDiskAccess={false} onRecheckFullDiskAccess={recheck} />, host));
    await settle();
    const prompt = () => host.querySelector('[data-testid=trash-fda]');
    expect(prompt()!.textContent).toContain('Full Disk Access Needed for Trash');
    await act(async () => button('Refresh', prompt()!)!.click());
    await settle();
    expect(recheck).toHaveBeenCalledTimes(1);
    expect(prompt()!.textContent).toContain('Full Disk Access isn’t enabled yet. Make sure Brisklane is toggled on in System Settings.');
    await act(async () => button('Not Now')!.click());
    expect(prompt()).toBeNull();
  });

  it.each([
    {
      name: 'deleting the selection', select: true, press: 'Delete Selected (1)', title: 'Delete Selected Items?', confirm: 'Delete Selected',
      message: 'This permanently deletes the 1 selected item(s) and frees approximately 1.00 KB. This cannot be undone.',
      sent: ['delete_trash_items', { paths: ['/h/.Trash/old.zip'] }],
    },
    {
      name: 'emptying the Trash', select: false, press: 'Empty Trash (3.00 KB)', title: 'Empty the Trash?', confirm: 'Empty Trash',
      message: 'This permanently deletes all 2 item(s) and frees approximately 3.00 KB. This cannot be undone.',
      sent: ['empty_trash', {}],
    },
  ])('asks before $name, and Cancel deletes nothing', async ({ select, press, title, confirm, message, sent }) => {
    const changes: unknown[] = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        if (cmd === 'list_trash') return listing;
        changes.push([cmd, args]);
        return cmd === 'empty_trash' ? { bytes_reclaimed: { Ok: 3000 } } : null;
      },
      subscribe: () => () => {},
    });
    act(() => render(<><TrashView hasFullDiskAccess /><ConfirmHost /></>, host));
    await settle();
    if (select) await act(async () => host.querySelector<HTMLInputElement>('[aria-label="Select old.zip"]')!.click());
    const answer = async (label: string) => {
      await act(async () => button(press)!.click());
      const dialog = host.querySelector('.confirm-card')!;
      expect(dialog.querySelector('h2')!.textContent).toBe(title);
      expect(dialog.querySelector('.confirm-message')!.textContent).toBe(message);
      await act(async () => button(label, dialog)!.click());
      await settle();
    };
    await answer('Cancel');
    expect(changes).toEqual([]);
    await answer(confirm);
    expect(changes).toEqual([sent]);
  });
});
