import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { mountPoint, settle } from '../shared/testing/kit';
import { ExtensionsView } from './ExtensionsView';
import type { BrowserExtension } from './extensionsModel';

const host = mountPoint();

const ext = (id: string, extra: Partial<BrowserExtension> = {}): BrowserExtension => ({
  id, name: id.toUpperCase(), version: null, kind: 'browser', source: 'Google Chrome', profile: 'Default',
  path: `/h/Chrome/Default/Extensions/${id}`, size: 1000, running: false, ...extra,
});

function backEnd(list: BrowserExtension[]) {
  const calls: Array<[string, Args]> = [];
  let current = list;
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'list_extensions') return current;
      if (cmd === 'scan_extension_flags') return [{ label: 'AAA', path: list[0].path, program: null, severity: 'review', reasons: ['It replaces your new-tab page.'] }];
      if (cmd === 'remove_extensions') current = current.filter((e) => !(args.paths as string[]).includes(e.path));
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const rowOf = (id: string) => host.querySelector(`[data-path$="/${id}"]`)!;
const header = () => host.querySelector('[aria-label="Select all extensions"]') as HTMLInputElement;
const click = (element: Element) => act(async () => (element as HTMLElement).click());

describe('ExtensionsView', () => {
  it('a running extension cannot be ticked, and the header box selects the others and then clears', async () => {
    backEnd([ext('aaa'), ext('bbb', { running: true, version: '2.1' })]);
    act(() => render(<ExtensionsView />, host));
    await settle();
    const running = rowOf('bbb');
    expect((running.querySelector('input') as HTMLInputElement).disabled).toBe(true);
    expect(running.textContent).toContain('Quit Google Chrome to continue');
    expect(rowOf('aaa').textContent).toBe('AAAReviewGoogle Chrome · Default1.00 KB');
    await click(header());
    expect((rowOf('aaa').querySelector('input') as HTMLInputElement).checked).toBe(true);
    expect(header().checked).toBe(true);
    await click(header());
    expect((rowOf('aaa').querySelector('input') as HTMLInputElement).checked).toBe(false);
  });

  it('moves the ticked extensions to the Trash after the confirmation and lists again', async () => {
    const calls = backEnd([ext('aaa'), ext('ccc', { kind: 'quicklook', source: 'Quick Look', profile: '', path: '/h/Library/QuickLook/ccc' })]);
    act(() =>
      render(
        <>
          <ExtensionsView />
          <ConfirmHost />
        </>,
        host,
      ),
    );
    await settle();
    await click(rowOf('ccc').querySelector('input')!);
    await click([...host.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Move to Trash ('))!);
    const confirm = document.querySelector('[role=alertdialog]')!;
    expect(confirm.textContent).toContain('This frees about 1.00 KB.');
    await click([...confirm.querySelectorAll('button')].find((b) => b.textContent === 'Move to Trash')!);
    await settle();
    expect(calls.find(([cmd]) => cmd === 'remove_extensions')![1]).toEqual({ paths: ['/h/Library/QuickLook/ccc'] });
    expect(host.textContent).toContain('Selected extensions moved to the Trash (recoverable).');
    expect(host.querySelector('[data-path="/h/Library/QuickLook/ccc"]')).toBeNull();
  });
});
