// "Reveal in Finder" on a name that is not valid text: the item's right-click menu and the media
// lists' file menu send the path back exactly as it came (docs/ui-wire.md, "Paths and names").

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shell/bridge';
import { mountPoint, settle } from '../testing/kit';
import { createCleanupQueue } from './cleanupQueue';
import { openFileMenu } from './fileMenu';
import { ItemActions } from './ItemActions';

const host = mountPoint();
// Two names that differ only in one byte that is not text, in a folder named in Latin-1.
const FF = '/h/caf\u0000E9/bad\u0000FFname.bin';
const FE = '/h/caf\u0000E9/bad\u0000FEname.bin';

// A shell whose native menu answers "reveal", recording every call.
function shellRevealing() {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'webkit',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      return cmd === 'shell:popup_menu' ? 'reveal' : null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const fromItemMenu = async (path: string) => {
  const menu = { node: { path, name: path.slice(path.lastIndexOf('/') + 1), size: 9, is_dir: false }, x: 1, y: 2 };
  const errors: string[] = [];
  act(() =>
    render(
      <ItemActions queue={createCleanupQueue()} menu={menu} onCloseMenu={() => {}} trash={() => {}} onQueueDeleted={() => {}} onError={(e) => errors.push(e)} />,
      host,
    ),
  );
  await settle();
  expect(errors).toEqual([]);
};
const fromFileMenu = (path: string) => openFileMenu(path, 1, 2, { reveal: 'Reveal in Finder', quickLook: 'Quick Look' });

describe('Reveal in Finder', () => {
  it.each([
    { from: "an item's right-click menu", reveal: fromItemMenu },
    { from: "a media list's file menu", reveal: fromFileMenu },
  ])('sends the exact wire form from $from', async ({ reveal }) => {
    for (const path of [FF, FE]) {
      const calls = shellRevealing();
      await reveal(path);
      expect(calls.filter(([cmd]) => cmd === 'reveal_in_finder')).toEqual([['reveal_in_finder', { path }]]);
      act(() => render(null, host));
    }
  });
});
