import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { OtherCloudsView } from './OtherCloudsView';
import type { CloudProvider, CloudRoot } from './cloudModel';

const host = mountPoint();

const root = (path: string, extra: Partial<CloudRoot> = {}): CloudRoot => ({
  path, name: path.split('/').pop()!, logical_bytes: 8000, local_bytes: 3000, local_files: 2, online_only_files: 1, online_only_dirs: 0, truncated: false,
  largest_local: [], largest_cloud: [], ...extra,
});
const provider = (kind: string, extra: Partial<CloudProvider>): CloudProvider => ({
  kind, label: kind, app_installed: false, roots: [], can_evict: false, guidance: `Use ${kind}'s own option.`, ...extra,
});

function backEnd(providers: CloudProvider[]) {
  setTransport({
    kind: 'http',
    call: async (cmd) => (cmd === 'scan_cloud_providers' ? providers : cmd === 'estimate_reclaimable' ? [] : null),
    subscribe: () => () => {},
  });
}

const click = (element: Element) => act(async () => (element as HTMLElement).click());
const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.startsWith(text))!;
const section = (kind: string) => host.querySelector(`[data-testid=clouds-provider][data-kind="${kind}"]`)!;

describe('OtherCloudsView', () => {
  it("docks the Show All of a root's largest downloaded files in the view's dock", async () => {
    const largest = Array.from({ length: 25 }, (_, i) => ({ name: `f${i}.bin`, path: `/h/Dropbox/f${i}.bin`, local_size: 1000 - i }));
    backEnd([provider('dropbox', { roots: [root('/h/Dropbox', { largest_local: largest })] })]);
    act(() => render(<OtherCloudsView />, host));
    await click(button('Scan Now'));
    await settle();
    const docked = host.querySelector('.clouds-view > .showmore-dock .dup-showmore');
    expect(docked?.textContent).toMatch(/^Show All 25 files \(\d+ more\)$/);
    expect(section('dropbox').querySelector('.dup-showmore')).toBeNull();
  });


  it('shows installed and found providers only, with their sizes in the chosen view', async () => {
    backEnd([
      provider('dropbox', { roots: [root('/h/Dropbox', { online_only_dirs: 2, truncated: true })], can_evict: true }),
      provider('box', { app_installed: true }),
      provider('mega', {}),
    ]);
    act(() => render(<OtherCloudsView />, host));
    await click(button('Scan Now'));
    await settle();

    expect([...host.querySelectorAll('[data-testid=clouds-provider]')].map((s) => s.getAttribute('data-kind'))).toEqual(['dropbox', 'box']);
    expect(section('box').textContent).toBe("box0 BList only. Use box's own option.The app is installed but no sync folder was found.");
    expect(section('dropbox').querySelector('p')!.textContent).toBe("Use dropbox's own option.");
    expect(section('dropbox').querySelector('.cloud-root-meta')!.textContent).toBe(
      '3.00 KB on this Mac · 2 downloaded · 1 online-only · 2 online-only folders · some items could not be counted',
    );
    expect(host.querySelector('.page-header-subtitle')!.textContent).toBe('3.00 KB downloaded across your connected cloud services');
    expect(host.textContent).toContain('Totals may be incomplete');

    await click(button('In the cloud'));
    expect(host.querySelector('.page-header-subtitle')!.textContent).toBe('8.00 KB in the cloud across your connected cloud services (not all stored on this Mac)');
    expect(host.textContent).toContain('No files to show');
  });

  it('merges every root’s largest cloud files, largest first', async () => {
    const big = { name: 'big', path: '/h/OneDrive/big', size: 900, local_size: 900, on_this_mac: true };
    const mid = { name: 'mid', path: '/h/Dropbox/mid', size: 500, local_size: 0, on_this_mac: false };
    backEnd([
      provider('dropbox', { roots: [root('/h/Dropbox', { largest_cloud: [mid] })] }),
      provider('onedrive', { roots: [root('/h/OneDrive', { largest_cloud: [big] })] }),
    ]);
    act(() => render(<OtherCloudsView />, host));
    await click(button('Scan Now'));
    await settle();
    await click(button('In the cloud'));
    expect([...host.querySelectorAll('[data-testid=cloud-file] .cloud-name')].map((c) => c.textContent)).toEqual(['big', 'mid']);
    expect(host.textContent).toContain('Showing the 2 largest of 6 files.');
  });
});
