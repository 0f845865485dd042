import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { settle } from '../shared/testing/kit';
import { InsightsView } from './InsightsView';
import { InsightsScan } from './insightsScan';
import type { StorageInsights } from './insightsModel';

const host = document.createElement('div');
document.body.appendChild(host);

const none = (safety: 'safe' | 'review' = 'safe') => ({ count: 0, total_size: 0, safety });

const report = (): StorageInsights => ({
  duplicates: none(),
  duplicate_groups: [],
  stale: { over_3_months: none('review'), over_6_months: none('review'), over_1_year: none('review'), items: [] },
  caches: { count: 1, total_size: 300, safety: 'safe' },
  logs: { count: 1, total_size: 50, safety: 'safe' },
  junk_items: [
    { path: '/h/Library/Caches/app', name: 'app', size: 300, description: 'cache', safe_default: true, targets: ['/h/Library/Caches/app/a', '/h/Library/Caches/app/b'] },
    { path: '/h/Library/Logs/x.log', name: 'x.log', size: 50, description: 'log', safe_default: true },
    { path: '/h/Downloads/setup.dmg', name: 'setup.dmg', size: 70, description: 'installer', safe_default: false },
  ],
  app_caches: none(),
  large_files: none('review'),
  large_file_items: [],
  total_safe_reclaimable: 350,
});

function backEnd(answers: Record<string, (args: Args) => unknown> = {}, insights: () => StorageInsights = report) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (answers[cmd]) return answers[cmd](args);
      if (cmd === 'get_storage_insights') return insights();
      if (cmd === 'get_disk_breakdown') return { volume_name: 'Data', total: 1000, used: 600, free: 400, categories: [{ id: 'documents', label: 'Documents', size: 600 }] };
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('InsightsView', () => {
  it('cleans the safe junk by each item’s targets and analyses again', async () => {
    const calls = backEnd();
    const scan = new InsightsScan();
    act(() => render(<><InsightsView scan={scan} /><ConfirmHost /></>, host));
    const analyze = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Analyze Storage')!;
    await act(async () => analyze.click());
    await settle();
    expect(host.querySelector('.page-header-subtitle')?.textContent).toContain('safely reclaimable right now');
    const junkTab = [...host.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'Junk & Caches') as HTMLButtonElement;
    await act(async () => junkTab.click());
    await act(async () => (host.querySelector('[data-testid=insights-clean-junk]') as HTMLButtonElement).click());
    expect(document.querySelector('#confirm-message')?.textContent).toBe('Move 2 safe junk items to the Trash? This is recoverable.');
    await act(async () => (document.querySelector('.confirm-card .danger') as HTMLButtonElement).click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'bulk_clean_category')).toEqual([
      ['bulk_clean_category', { categoryType: 'junk', paths: ['/h/Library/Caches/app/a', '/h/Library/Caches/app/b', '/h/Library/Logs/x.log'] }],
    ]);
    expect(calls.filter(([cmd]) => cmd === 'get_storage_insights')).toHaveLength(2);
  });
});

describe('InsightsView figures it cannot vouch for', () => {
  // An incomplete duplicate comparison says so, and a row whose name is not UTF-8 offers no
  // action: its readable name is not the file's real one.
  it('tells of unread files and offers no menu for a name that is not UTF-8', async () => {
    const calls = backEnd({}, () => ({
      ...report(),
      duplicate_unread_files: 3,
      large_files: { count: 1, total_size: 60_000_000, safety: 'review' },
      large_file_items: [{ path: '/h/Movies/bad\uFFFD.mov', name: 'bad\uFFFD.mov', size: 60_000_000, extension: 'mov', modified: null, age_days: 1, removable: false }],
    }));
    const scan = new InsightsScan();
    act(() => render(<><InsightsView scan={scan} /><ConfirmHost /></>, host));
    const analyze = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Analyze Storage')!;
    await act(async () => analyze.click());
    await settle();
    expect(host.querySelector('[data-testid=insights-unread]')?.textContent).toBe('3 files could not be read, so copies of them may be missing from this list.');
    const largeTab = [...host.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'Large Files') as HTMLButtonElement;
    await act(async () => largeTab.click());
    const row = host.querySelector('[data-testid=insights-large] .insights-row[data-path]') as HTMLElement;
    expect(row.querySelector('[data-testid=insights-not-removable]')).not.toBeNull();
    await act(async () => {
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }));
    });
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'shell:popup_menu')).toEqual([]);
  });
});

// One group matched by full hash and one matched only by sampling, whose copies the deletion
// checks byte for byte first.
const dup = (path: string, size: number) => ({ path, name: path.split('/').pop()!, size, modified: 1_700_000_000 });
const withDuplicates = (): StorageInsights => ({
  ...report(),
  duplicates: { count: 3, total_size: 2_010, safety: 'review' },
  duplicate_groups: [
    { hash: 'full', size: 10, original: dup('/h/a/keep1.txt', 10), duplicates: [dup('/h/b/dup1.txt', 10)], wasted_space: 10, verified: true },
    { hash: 'sampled', size: 1_000, original: dup('/h/a/keep2.iso', 1_000), duplicates: [dup('/h/b/big1.iso', 1_000), dup('/h/b/big2.iso', 1_000)], wasted_space: 2_000, verified: false },
  ],
});

const SAMPLED_CHECK = [{ original: '/h/a/keep2.iso', duplicates: ['/h/b/big1.iso', '/h/b/big2.iso'] }];

describe('InsightsView: moving duplicates matched by sampling', () => {
  const buttonNamed = (text: string, root: ParentNode = document) => [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === text)!;
  const dialog = () => document.querySelector('.confirm-card');
  const press = async (text: string) => {
    await act(async () => buttonNamed(text, dialog()!).click());
    await settle();
  };

  // Analyses, opens the Duplicates Hub, marks `which` and asks to move them, answering the
  // first question yes.
  async function markAndMove(calls: Array<[string, Args]>, which: 'all' | 'sampled') {
    act(() => render(<><InsightsView scan={new InsightsScan()} /><ConfirmHost /></>, host));
    await act(async () => buttonNamed('Analyze Storage', host).click());
    await settle();
    await act(async () => ([...host.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'Duplicates Hub') as HTMLButtonElement).click());
    const box = which === 'all'
      ? host.querySelector<HTMLInputElement>('[aria-label="Select the copies of every group"]')!
      : host.querySelector<HTMLInputElement>('[data-hash="sampled"] [aria-label="Select the copies in this group"]')!;
    await act(async () => box.click());
    await act(async () => host.querySelector<HTMLButtonElement>('[data-testid=insights-delete-duplicates]')!.click());
    await settle();
    expect(document.querySelector('#confirm-title')?.textContent).toBe('Move duplicates to the Trash?');
    await press('Move to Trash');
    expect(calls.filter(([cmd]) => cmd === 'verify_sampled_duplicates').map(([, a]) => a.groups)).toEqual([SAMPLED_CHECK]);
  }
  const moved = (calls: Array<[string, Args]>) => calls.filter(([cmd]) => cmd === 'delete_duplicates').map(([, a]) => a.paths);

  it('moves nothing when the check fails, and says so', async () => {
    const calls = backEnd({ verify_sampled_duplicates: () => { throw 'Could not read /h/b/big1.iso'; } }, withDuplicates);
    await markAndMove(calls, 'all');
    expect(host.querySelector('[role=alert]')?.textContent).toBe('Verification failed, nothing was deleted: Could not read /h/b/big1.iso');
    expect(dialog()).toBeNull();
    expect(moved(calls)).toEqual([]);
  });

  it.each([
    { answer: 'Move confirmed to Trash', moves: [['/h/b/dup1.txt', '/h/b/big1.iso']] },
    { answer: 'Cancel', moves: [] },
  ])('asks again when a sampled match was not exact, keeping it whatever the answer ($answer)', async ({ answer, moves }) => {
    const calls = backEnd({ verify_sampled_duplicates: () => ({ confirmed: ['/h/b/big1.iso'], false_positives: ['/h/b/big2.iso'], unreadable: [] }) }, withDuplicates);
    await markAndMove(calls, 'all');
    expect(document.querySelector('#confirm-title')?.textContent).toBe("Some matches weren't exact");
    expect([...document.querySelectorAll('#confirm-message p')].map((p) => p.textContent)).toEqual([
      '1 large file matched by fast-hashing turned out NOT to be identical on a full byte-for-byte check and will be kept.',
      'Move the remaining 2 confirmed duplicates to the Trash?',
    ]);
    await press(answer);
    expect(moved(calls)).toEqual(moves);
  });

  it('moves nothing and analyses again when no sampled copy was confirmed', async () => {
    const calls = backEnd({ verify_sampled_duplicates: () => ({ confirmed: [], false_positives: ['/h/b/big1.iso'], unreadable: ['/h/b/big2.iso'] }) }, withDuplicates);
    await markAndMove(calls, 'sampled');
    expect(dialog()).toBeNull();
    expect(host.querySelector('[role=alert]')?.textContent).toBe(
      'No duplicates were deleted. 1 large file matched by fast-hashing turned out NOT to be identical on a full byte-for-byte check and will be kept. 1 file could not be read to verify and will be kept.',
    );
    expect(moved(calls)).toEqual([]);
    expect(calls.filter(([cmd]) => cmd === 'get_storage_insights')).toHaveLength(2);
  });
});

describe('InsightsView: the cleanup queue', () => {
  // Each item the queue moved leaves the lists as it goes, even when another one failed.
  it('drops what the queue moved to the Trash and keeps the one that failed', async () => {
    const large = (name: string) => ({ path: `/h/Movies/${name}`, name, size: 60_000_000, extension: 'mov', modified: null, age_days: 1, removable: true });
    const menuChoices = ['add-to-queue', 'add-to-queue'];
    backEnd(
      {
        'shell:popup_menu': () => menuChoices.shift() ?? null,
        move_to_trash: (args) => {
          if (args.path === '/h/Movies/b.mov') throw 'The Trash refused this item';
          return null;
        },
      },
      () => ({ ...report(), large_files: { count: 2, total_size: 120_000_000, safety: 'review' }, large_file_items: [large('a.mov'), large('b.mov')] }),
    );
    const scan = new InsightsScan();
    act(() => render(<><InsightsView scan={scan} /><ConfirmHost /></>, host));
    const button = (text: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
    await act(async () => button('Analyze Storage').click());
    await settle();
    await act(async () => ([...host.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'Large Files') as HTMLButtonElement).click());
    const rows = () => [...host.querySelectorAll('[data-testid=insights-large] .insights-row[data-path]')].map((r) => (r as HTMLElement).dataset.path);
    expect(rows()).toEqual(['/h/Movies/a.mov', '/h/Movies/b.mov']);
    for (const path of rows()) {
      await act(async () => {
        host.querySelector(`[data-testid=insights-large] .insights-row[data-path="${path}"]`)!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }));
      });
      await settle();
    }
    await act(async () => button('Delete (2)').click());
    await act(async () => button('Move to Trash').click());
    await settle();
    expect(rows()).toEqual(['/h/Movies/b.mov']);
  });
});
