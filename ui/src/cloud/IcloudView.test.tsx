import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { mountPoint, settle } from '../shared/testing/kit';
import { IcloudView } from './IcloudView';
import type { CloudRoot, EvictableFile, EvictReply } from './cloudModel';

const host = mountPoint();
const drive = '/h/Library/Mobile Documents/com~apple~CloudDocs';
const file = (name: string, size: number): EvictableFile => ({ path: `${drive}/${name}`, name, size });

function backEnd(replies: { files: EvictableFile[][]; summary?: CloudRoot | null; evict?: EvictReply }) {
  const calls: Array<[string, Args]> = [];
  let scans = 0;
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_icloud_evictable') return replies.files[Math.min(scans++, replies.files.length - 1)];
      if (cmd === 'icloud_summary') return replies.summary ?? null;
      if (cmd === 'evict_icloud_paths') return replies.evict;
      if (cmd === 'estimate_reclaimable') return [];
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const click = (element: Element) => act(async () => (element as HTMLElement).click());
const button = (text: string, root: ParentNode = host) => [...root.querySelectorAll('button')].find((b) => b.textContent?.startsWith(text))!;
const rowNames = () => [...host.querySelectorAll('[data-testid=icloud-file] .cloud-name')].map((cell) => cell.textContent);

function mount() {
  act(() =>
    render(
      <>
        <IcloudView />
        <ConfirmHost />
      </>,
      host,
    ),
  );
}

describe('IcloudView', () => {
  it("docks the list's Show All in the view's dock once the rows that fit are shown", async () => {
    // The list measures what fits: 300 px for rows of 40 px.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(300);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 0, 600, 40));
    backEnd({ files: [Array.from({ length: 12 }, (_, i) => file(`f${i}.bin`, 1000 - i))] });
    mount();
    await click(button('Scan Now'));
    await settle();
    vi.restoreAllMocks();
    expect(rowNames()).toHaveLength(7);
    const docked = host.querySelector('.showmore-dock .dup-showmore');
    expect(docked?.textContent).toBe('Show All 12 files (5 more)');
    expect(host.querySelectorAll('.dup-showmore')).toHaveLength(1);
  });


  it('an eviction where some files stay shows the error and the note, and lists again without a scan id', async () => {
    const calls = backEnd({
      files: [[file('small.txt', 1000), file('big.mov', 5000), file('mid.pdf', 3000)], [file('mid.pdf', 3000)]],
      evict: { succeeded: 1, failed: 1, estimated_bytes: 5000 },
    });
    mount();
    await click(button('Scan Now'));
    await settle();
    await click(button('Size'));
    expect(rowNames()).toEqual(['big.mov', 'mid.pdf', 'small.txt']);
    await click(host.querySelector(`[data-path="${drive}/big.mov"]`)!);
    await click(host.querySelector(`[data-path="${drive}/mid.pdf"] input`)!);
    expect(host.querySelector('.action-footer')!.textContent).toContain('2 selected · 8.00 KB');

    await click(button('Remove Downloads (8.00 KB)'));
    const dialog = document.querySelector('[role=alertdialog]')!;
    expect(dialog.textContent).toContain('This removes the downloaded copies of 2 files from this Mac, freeing about 8.00 KB of local space.');
    await click(button('Move to iCloud', dialog));
    await settle();

    const evict = calls.find(([cmd]) => cmd === 'evict_icloud_paths')!;
    expect(evict[1]).toEqual({ paths: [`${drive}/big.mov`, `${drive}/mid.pdf`] });
    const scans = calls.filter(([cmd]) => cmd === 'scan_icloud_evictable');
    expect(scans.map(([, args]) => args.scanId === null)).toEqual([false, true]);
    expect(host.querySelector('[data-testid=icloud-error]')!.textContent).toBe('1 file could not be removed from this Mac. Check its sync status and try again.');
    expect(host.querySelector('[data-testid=icloud-note]')!.textContent).toBe('Requested removal of 1 downloaded copy (up to 5.00 KB).');
    expect(rowNames()).toEqual(['mid.pdf']);
    expect(host.querySelector('.action-footer')!.textContent).toContain('0 selected');
  });

  it('the cloud mode before any scan asks for the summary only, and the local mode still shows the intro', async () => {
    const calls = backEnd({ files: [[]], summary: null });
    mount();
    await click(button('In the cloud'));
    await settle();
    expect(host.querySelector('[data-testid=icloud-summary]')!.textContent).toBe('iCloud Drive is turned off on this Mac.');
    expect(calls.map(([cmd]) => cmd).filter((cmd) => cmd !== 'estimate_reclaimable')).toEqual(['icloud_summary']);
    await click(button('On this Mac'));
    expect(host.textContent).toContain('Scan for Downloaded Files');
  });

  it('the cloud mode sums up iCloud Drive and warns when online-only folders were not counted', async () => {
    backEnd({
      files: [[]],
      summary: {
        path: drive, name: 'com~apple~CloudDocs', logical_bytes: 9000, local_bytes: 2000, local_files: 1, online_only_files: 2, online_only_dirs: 1, truncated: false,
        largest_local: [], largest_cloud: [{ name: 'film.mov', path: `${drive}/film.mov`, size: 7000, local_size: 0, on_this_mac: false }],
      },
    });
    mount();
    await click(button('In the cloud'));
    await settle();
    const mode = host.querySelector('[data-testid=icloud-cloud-mode]')!;
    expect(mode.textContent).toContain('iCloud Drive holds 9.00 KB in total. 2.00 KB of it is downloaded on this Mac (1 files); 2 files are online-only');
    expect(mode.textContent).toContain('These totals may be incomplete');
    expect(mode.textContent).toContain('Showing the 1 largest of 3 files.');
    expect(mode.querySelector('[data-testid=cloud-file]')!.textContent).toBe(`film.mov${drive}/film.mov7.00 KB0 BOnline-only`);
  });
});
