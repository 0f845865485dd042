import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { SystemDataView } from './SystemDataView';
import { primaryItemId, type SystemDataItem } from './systemDataModel';

const host = mountPoint();

const item = (id: string, bytes: number | null, view: string | null, count: number | null = null): SystemDataItem => ({
  id, label: `Label ${id}`, bytes, count, explain: `About ${id}.`, cleanable: view !== null, view,
});

function backEnd(replies: Array<unknown>) {
  setTransport({
    kind: 'http',
    call: async (cmd) => {
      if (cmd !== 'get_system_data') return null;
      const next = replies.length > 1 ? replies.shift() : replies[0];
      if (typeof next === 'string') throw next;
      return next;
    },
    subscribe: () => () => {},
  });
}

afterEach(() => act(() => render(null, host)));

describe('SystemDataView', () => {
  it('shows every part with its size or count and opens the view that cleans it', async () => {
    backEnd([{ items: [item('purgeable', 0, null), item('snapshots', null, 'snapshots', 3), item('caches', 2_000_000, 'junk'), item('developer', 5_000_000, 'devjunk'), item('odd', null, null)], measured_bytes: 7_000_000 }]);
    const opened: string[] = [];
    act(() => render(<SystemDataView onNavigate={(view) => opened.push(view)} />, host));
    await settle();

    expect(host.querySelector('.page-header-subtitle')!.textContent).toBe('7.00 MB measured on disk, shown in plain language');
    const rows = [...host.querySelectorAll('[data-testid=systemdata-item]')];
    expect(rows.map((row) => row.querySelector('.systemdata-size')!.textContent)).toEqual(['0 B', '3 items', '2.00 MB', '5.00 MB', 'Not reported']);
    expect(rows.map((row) => row.querySelector('button')?.textContent ?? null)).toEqual([null, 'Open APFS Snapshots', 'Open Junk', 'Open Developer Junk', null]);
    expect(rows[3].querySelector('button')!.className).toBe('btn primary');
    rows[1].querySelector('button')!.click();
    expect(opened).toEqual(['snapshots']);
  });

  it('keeps the last good reply when a refresh fails', async () => {
    backEnd([{ items: [item('logs', 1000, 'junk')], measured_bytes: 1000 }, 'Could not read the disk: boom']);
    act(() => render(<SystemDataView onNavigate={() => {}} />, host));
    await settle();
    await act(async () => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Refresh')!.click());
    await settle();
    expect(host.querySelector('[role=alert]')!.textContent).toBe('Could not read the disk: boom');
    expect(host.querySelectorAll('[data-testid=systemdata-item]')).toHaveLength(1);
  });
});

describe('primaryItemId', () => {
  it('picks the largest cleanable item, the earlier one on a tie, none when it is empty', () => {
    expect(primaryItemId([item('a', 5, 'junk'), item('b', 9, null), item('c', 5, 'junk')])).toBe('a');
    expect(primaryItemId([item('a', null, 'snapshots', 4), item('b', 0, 'junk')])).toBeNull();
  });
});
