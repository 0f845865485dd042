import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { setTransport } from '../shell/bridge';
import { ItemContextMenu, type ContextMenuState } from './ItemContextMenu';
import { mountPoint, settle } from '../testing/kit';

const host = mountPoint();

// A shell whose native menu answers `choice`, recording every call.
function shellChoosing(choice: string | null, failing: Record<string, string> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  setTransport({
    kind: 'webkit',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (failing[cmd]) throw failing[cmd];
      return cmd === 'shell:popup_menu' ? choice : null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const state: ContextMenuState = { node: { path: '/h/Movies/film.mov', name: 'film.mov', size: 700, is_dir: false }, x: 30, y: 40 };

function show(queued: boolean) {
  const callbacks = { onClose: vi.fn(), onReveal: vi.fn(), onTrash: vi.fn(), onAddToQueue: vi.fn(), onError: vi.fn() };
  act(() => render(<ItemContextMenu state={state} queued={queued} {...callbacks} />, host));
  return callbacks;
}

const menuOf = (calls: [string, Record<string, unknown>][]) =>
  (calls.find(([cmd]) => cmd === 'shell:popup_menu')![1].items as Record<string, unknown>[]).map((e) =>
    e.separator ? '—' : `${e.label}${e.enabled === false ? ' (disabled)' : ''}`,
  );

describe('ItemContextMenu', () => {
  it.each([
    { name: 'an item not yet queued', queued: false, entry: 'Add to Cleanup List' },
    { name: 'a queued item', queued: true, entry: 'Already in Cleanup List (disabled)' },
  ])('offers the entries in order for $name', async ({ queued, entry }) => {
    const calls = shellChoosing(null);
    const callbacks = show(queued);
    await settle();
    expect(menuOf(calls)).toEqual(['Open', 'Reveal in Finder', 'Quick Look', '—', 'Copy Path', 'Get Info', entry, '—', 'Move to Trash']);
    expect(calls.find(([cmd]) => cmd === 'shell:popup_menu')![1]).toMatchObject({ x: 30, y: 40 });
    expect(callbacks.onClose).toHaveBeenCalledTimes(1);
    expect(host.innerHTML).toBe('');
  });

  it('adds the item to the queue with its name and size', async () => {
    shellChoosing('add-to-queue');
    const callbacks = show(false);
    await settle();
    expect(callbacks.onAddToQueue).toHaveBeenCalledWith({ path: '/h/Movies/film.mov', name: 'film.mov', size: 700 });
    expect(callbacks.onClose).toHaveBeenCalledTimes(1);
  });

  it('reports a failed action and a failed menu through onError and still closes', async () => {
    shellChoosing('open', { open_path: 'No application can open this file' });
    const opened = show(false);
    await settle();
    expect(opened.onError).toHaveBeenCalledWith('No application can open this file');
    expect(opened.onClose).toHaveBeenCalledTimes(1);
    act(() => render(null, host));

    shellChoosing(null, { 'shell:popup_menu': 'not allowed' });
    const refused = show(false);
    await settle();
    expect(refused.onError).toHaveBeenCalledWith('not allowed');
    expect(refused.onClose).toHaveBeenCalledTimes(1);
  });

  it('does not close a newer menu when an older one answers late', async () => {
    let answer: (id: string | null) => void = () => {};
    setTransport({ kind: 'webkit', call: () => new Promise((resolve) => (answer = resolve)), subscribe: () => () => {} });
    const callbacks = show(false);
    await settle();
    act(() => render(null, host));
    answer(null);
    await settle();
    expect(callbacks.onClose).not.toHaveBeenCalled();
  });
});
