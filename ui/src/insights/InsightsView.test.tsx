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

function backEnd() {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'get_storage_insights') return report();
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
