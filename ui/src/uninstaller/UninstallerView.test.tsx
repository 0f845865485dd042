import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { ScanRunner } from '../shared/scan/scanRunner';
import { mountPoint, settle } from '../shared/testing/kit';
import { UninstallerView } from './UninstallerView';
import type { AppLeftover, InstalledApp } from './uninstallerModel';

const host = mountPoint();

const app = (name: string, extra: Partial<InstalledApp> = {}): InstalledApp => ({
  path: `/Applications/${name}.app`, name, bundle_id: `com.vendor.${name.toLowerCase()}`, version: '1.0', app_size: 1000,
  modified: 1_600_000_000, age_days: 400, last_used: null, days_since_used: null, ...extra,
});

const leftovers: AppLeftover[] = [
  { path: '/Users/me/Library/Caches/com.vendor.tool', matched_by: 'identifier', selected: true },
  { path: '/Library/LaunchDaemons/com.vendor.tool.plist', matched_by: 'identifier', selected: true },
  { path: '/Users/me/Library/Application Support/Tool', matched_by: 'name', selected: false },
];
const ticked = leftovers.filter((l) => l.selected).map((l) => l.path);

function backEnd({ receiptsFail = false } = {}) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'get_installed_apps') return [app('Tool'), app('Old', { days_since_used: 200, last_used: 1_500_000_000 })];
      if (cmd === 'get_app_leftovers') return leftovers;
      if (cmd === 'get_app_pkg_receipts') {
        if (receiptsFail) throw 'pkgutil failed';
        return [{ id: 'com.vendor.tool.pkg', version: '1.0' }];
      }
      if (cmd === 'uninstall_app_completely') return {};
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const buttonNamed = (label: string, within: ParentNode = document) => [...within.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;
const click = (element: Element) => act(async () => (element as HTMLElement).click());
const review = () => document.querySelector('[data-testid=uninstall-review]')!;

async function opened(options = {}) {
  const calls = backEnd(options);
  act(() =>
    render(
      <>
        <UninstallerView runner={new ScanRunner<InstalledApp[]>()} />
        <ConfirmHost />
      </>,
      host,
    ),
  );
  await settle();
  const row = [...host.querySelectorAll('[data-testid=app-row]')].find((r) => r.textContent?.includes('Tool'))!;
  await click(buttonNamed('Review Uninstall…', row));
  await settle();
  return calls;
}

describe('UninstallerView', () => {
  it('reviews with the identifier matches ticked, the name match marked and unticked, and uninstalls after the confirmation with its /Library note', async () => {
    const calls = await opened();
    const boxes = [...review().querySelectorAll<HTMLInputElement>('[data-testid=review-leftover] input')];
    expect(boxes.map((b) => b.checked)).toEqual([true, true, false]);
    const rows = [...review().querySelectorAll('[data-testid=review-leftover]')];
    expect(rows[1].textContent).toContain('System');
    expect(rows.map((row) => row.textContent?.includes('Name only'))).toEqual([false, false, true]);
    expect(review().textContent).toContain('com.vendor.tool.pkg · 1.0');

    await click(buttonNamed('Uninstall & Move to Trash', review()));
    const confirm = document.querySelector('[role=alertdialog]')!;
    expect(confirm.textContent).toContain('Move "\u2068Tool\u2069" and 2 leftover item(s) to the Trash?');
    expect(confirm.textContent).toContain('1 item(s) are in the system-wide /Library folder');
    await click(buttonNamed('Move to Trash', confirm));
    await settle();
    expect(calls.find(([cmd]) => cmd === 'uninstall_app_completely')![1]).toEqual({ appPath: '/Applications/Tool.app', leftoverPaths: ticked, trashApp: true });
    expect(document.querySelector('[data-testid=uninstall-review]')).toBeNull();
    expect(calls.filter(([cmd]) => cmd === 'get_installed_apps')).toHaveLength(2);
  });

  it('with nothing ticked says so instead of asking, and a failed receipt lookup still opens the review', async () => {
    const calls = await opened({ receiptsFail: true });
    expect(review().textContent).not.toContain('Installer receipts');
    // Some are ticked at first: the first click ticks all, the second none.
    await click(review().querySelector('[aria-label="Select all leftover files"]')!);
    await click(review().querySelector('[aria-label="Select all leftover files"]')!);
    await click([...review().querySelectorAll('input')].find((i) => i.closest('li')?.textContent?.includes('application bundle'))!);
    await click(buttonNamed('Remove Leftovers Only', review()));
    expect(host.querySelector('[role=alert]')!.textContent).toBe('Nothing selected — check the app or at least one leftover to remove.');
    expect(document.querySelector('[role=alertdialog]')).toBeNull();
    expect(calls.map(([cmd]) => cmd)).not.toContain('uninstall_app_completely');
  });

  it('the last-used filter hides apps without an opening and counts them', async () => {
    backEnd();
    act(() => render(<UninstallerView runner={new ScanRunner<InstalledApp[]>()} />, host));
    await settle();
    await click(buttonNamed('Last used'));
    expect([...host.querySelectorAll('[data-testid=app-row] .item-name')].map((e) => e.textContent)).toEqual(['Old']);
    expect(host.textContent).toContain("1 app has no recorded last-opened date and isn't shown here.");
  });
});
