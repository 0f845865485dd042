import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { CLEANED_EVENT } from '../shared/review/reviewPrompt';
import { JunkView } from './JunkView';
import type { JunkCategory, JunkItem } from './junkModel';
import { readableText, settle } from '../shared/testing/kit';

const host = document.createElement('div');
document.body.appendChild(host);

const item = (path: string, size: number, extra: Partial<JunkItem> = {}): JunkItem => ({
  path, name: path.split('/').pop()!, size, description: '', safe_default: true, ...extra,
});

const scanResult = (): JunkCategory[] => [
  {
    id: 'app-caches', label: 'App Caches', description: '', total_size: 30, safe_default: true,
    items: [item('/h/c/app', 20, { targets: ['/h/c/app/a', '/h/c/app/b'] })],
  },
  {
    id: 'user-logs', label: 'Logs', description: '', total_size: 60, safe_default: true,
    items: Array.from({ length: 6 }, (_, i) => item(`/h/l/log${i}`, 10, { safe_default: i % 2 === 0 })),
  },
];

function backEnd(cleanFails = false, result = scanResult, cleanReply: unknown = null) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_system_junk') return result();
      if (cmd === 'clean_junk_items' && args.dryRun) return { paths: args.paths, total_bytes: 20, warnings: [] };
      if (cmd === 'clean_junk_items' && cleanFails) throw 'Could not move everything';
      if (cmd === 'clean_junk_items') return cleanReply;
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const buttonStarting = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;
const rows = (category: string) => [...host.querySelectorAll(`[data-category="${category}"] [data-testid="junk-item"]`)];
const tick = (path: string) => act(async () => (host.querySelector(`[data-path="${path}"] input`) as HTMLInputElement).click());

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

async function scanned(calls = backEnd()) {
  act(() => render(<JunkView onOpenHistory={() => {}} />, host));
  await settle();
  await act(async () => buttonStarting('Scan Now').click());
  await settle();
  return calls;
}

describe('JunkView', () => {
  it('starts with nothing selected, shows five rows of a longer category, and asks the estimates first', async () => {
    const calls = await scanned();
    expect(calls[0]).toEqual(['estimate_reclaimable', expect.objectContaining({ categories: ['caches', 'downloads', 'trash'] })]);
    expect(calls.find(([cmd]) => cmd === 'scan_system_junk')![1]).toMatchObject({ includeLanguagePacks: false });
    expect(host.querySelectorAll('[data-testid="junk-item"] input:checked')).toHaveLength(0);
    expect(rows('user-logs')).toHaveLength(5);
    await act(async () => buttonStarting('Show All 6 items (1 more)').click());
    expect(rows('user-logs')).toHaveLength(6);
    await tick('/h/l/log5');
    expect((host.querySelector('[data-testid="junk-select-all"]') as HTMLInputElement).indeterminate).toBe(true);
  });

  it('sends an item’s targets to the dry run and the cleanup, then drops it and its emptied category', async () => {
    const calls = await scanned();
    const cleaned: unknown[] = [];
    const onCleaned = (e: Event) => cleaned.push((e as CustomEvent).detail);
    window.addEventListener(CLEANED_EVENT, onCleaned);
    await tick('/h/c/app');
    await act(async () => buttonStarting('Review for Trash').click());
    await settle();
    await act(async () => buttonStarting('Move 2 Items to Trash').click());
    await settle();
    window.removeEventListener(CLEANED_EVENT, onCleaned);
    const cleans = calls.filter(([cmd]) => cmd === 'clean_junk_items').map(([, args]) => args);
    expect(cleans).toEqual([{ paths: ['/h/c/app/a', '/h/c/app/b'], dryRun: true }, { paths: ['/h/c/app/a', '/h/c/app/b'] }]);
    expect(cleaned).toEqual([{ bytes: 20 }]);
    expect(host.querySelector('[data-testid="junk-receipt"]')?.textContent).toContain('2 items moved to Trash');
    expect(host.querySelector('[data-category="app-caches"]')).toBeNull();
    expect(host.querySelectorAll('[data-testid="junk-item"] input:checked')).toHaveLength(0);
  });

  // The clean left a file the application holds open in place, and part of what it moved waits in
  // the Trash of a volume of its own: the receipt says so and counts neither as freed.
  it('tells what waits in a volume’s own Trash and keeps listed what the app held open', async () => {
    const calls = await scanned(backEnd(false, scanResult, { in_use: ['/h/l/log0'], volume_trash: [{ top: '/h/.cache', bytes: 12 }] }));
    const cleaned: unknown[] = [];
    const onCleaned = (e: Event) => cleaned.push((e as CustomEvent).detail);
    window.addEventListener(CLEANED_EVENT, onCleaned);
    await tick('/h/c/app');
    await tick('/h/l/log0');
    await act(async () => buttonStarting('Review for Trash').click());
    await settle();
    await act(async () => buttonStarting('Move 3 Items to Trash').click());
    await settle();
    window.removeEventListener(CLEANED_EVENT, onCleaned);
    expect(calls.filter(([cmd]) => cmd === 'clean_junk_items').at(-1)![1]).toEqual({ paths: ['/h/c/app/a', '/h/c/app/b', '/h/l/log0'] });
    expect(cleaned).toEqual([{ bytes: 8 }]);
    const receipt = host.querySelector('[data-testid="junk-receipt"]')!;
    expect(receipt.textContent).toContain('2 items moved to Trash');
    expect(receipt.querySelector('[data-testid="junk-volume-trash"]')?.textContent).toBe(
      '12 B went into the Trash of the volume at /h/.cache and is freed only when that Trash is emptied.',
    );
    expect(host.querySelector('[data-path="/h/l/log0"]')).not.toBeNull();
  });

  it('shows a name that is not valid text as it reads, marked, and cleans it by the string it came as', async () => {
    const wire = '/h/c/caf\u0000E9';
    const calls = await scanned(backEnd(false, () => [{ id: 'user-caches', label: 'User Caches', description: '', total_size: 20, safe_default: true, items: [item(wire, 20)] }]));
    const [row] = rows('user-caches') as HTMLElement[];
    expect(row.dataset.path).toBe(wire);
    const name = row.querySelector('.item-name')!;
    expect(name.textContent).toBe('caf\uFFFD');
    expect(name.getAttribute('title')).toContain('/h/c/caf\\xE9');
    expect(name.querySelector('.not-text-mark')!.getAttribute('title')).toContain('caf\\xE9');
    await act(async () => row.querySelector('input')!.click());
    await act(async () => buttonStarting('Review for Trash').click());
    await settle();
    const preview = host.querySelector('[data-testid="trash-preview"]')!;
    expect(preview.querySelector('.confirm-name')!.textContent).toBe('/h/c/caf\\xE9');
    expect(readableText(host)).not.toContain('\u0000');
    await act(async () => buttonStarting('Move 1 Item to Trash').click());
    await settle();
    const cleans = calls.filter(([cmd]) => cmd === 'clean_junk_items').map(([, args]) => args);
    expect(cleans).toEqual([{ paths: [wire], dryRun: true }, { paths: [wire] }]);
    expect(host.querySelector('[data-category="user-caches"]')).toBeNull();
  });

  it('shows a failed cleanup and rescans quietly outside the runner', async () => {
    const calls = await scanned(backEnd(true));
    await tick('/h/l/log0');
    await act(async () => buttonStarting('Review for Trash').click());
    await settle();
    await act(async () => buttonStarting('Move 1 Item to Trash').click());
    await settle();
    expect(host.querySelector('[data-testid="junk-error"]')?.textContent).toBe('Could not move everything');
    expect(calls.filter(([cmd]) => cmd === 'scan_system_junk')).toHaveLength(2);
    expect(host.querySelector('[data-testid="junk-receipt"]')).toBeNull();
  });

  // The back end answers each dry run when the test says so, in any order.
  function slowDryRuns() {
    const pending: Array<(reply: unknown) => void> = [];
    setTransport({
      kind: 'http',
      call: (cmd, args) => {
        if (cmd === 'scan_system_junk') return Promise.resolve(scanResult());
        if (cmd === 'clean_junk_items' && args.dryRun) return new Promise((resolve) => pending.push(resolve));
        return Promise.resolve(null);
      },
      subscribe: () => () => {},
    });
    return pending;
  }

  it.each([
    { name: 'before the new one', order: [0, 1] },
    { name: 'after the new one', order: [1, 0] },
  ])('drops the dry-run reply of a closed preview that arrives $name', async ({ order }) => {
    const pending = slowDryRuns();
    await scanned([]);
    await tick('/h/l/log0');
    await tick('/h/l/log1');
    await act(async () => buttonStarting('Review for Trash').click());
    await act(async () => buttonStarting('Cancel').click());
    await tick('/h/l/log1');
    await act(async () => buttonStarting('Review for Trash').click());
    const replies = [
      { paths: ['/h/l/log0', '/h/l/log1'], total_bytes: 999, warnings: [] },
      { paths: ['/h/l/log0'], total_bytes: 10, warnings: [] },
    ];
    const dialog = () => host.querySelector('[data-testid="trash-preview"]')!;
    for (const [step, i] of order.entries()) {
      await act(async () => pending[i](replies[i]));
      await settle();
      expect(dialog().textContent).not.toContain('999 B');
      const newOneArrived = order.slice(0, step + 1).includes(1);
      expect(dialog().querySelector('[data-testid="preview-count"]')?.textContent).toBe(newOneArrived ? '1' : undefined);
    }
    expect(dialog().textContent).toContain('10 B');
  });

  it('puts only the rows in view of a category of thousands in the page, also after Show All', async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => item(`/h/c/many/${i}`, 10_000 - i));
    setTransport({
      kind: 'http',
      call: async (cmd) => (cmd === 'scan_system_junk' ? [{ id: 'user-caches', label: 'User Caches', description: '', total_size: 1, safe_default: true, items: many }] : null),
      subscribe: () => () => {},
    });
    await scanned([]);
    expect(rows('user-caches')).toHaveLength(5);
    await act(async () => buttonStarting('Show All 10000 items').click());
    const shown = () => rows('user-caches').map((row) => (row as HTMLElement).dataset.path);
    expect(shown().length).toBeGreaterThan(5);
    expect(shown().length).toBeLessThan(60);
    const first = rows('user-caches')[0].closest<HTMLElement>('[aria-setsize]')!;
    expect(first.getAttribute('aria-setsize')).toBe('10000');
    const list = host.querySelector<HTMLElement>('[data-category="user-caches"] .windowed-list')!;
    await act(async () => {
      list.scrollTop = 9_990 * parseFloat(first.style.height);
      list.dispatchEvent(new Event('scroll'));
    });
    expect(shown()).toContain('/h/c/many/9999');
    expect(shown()).not.toContain('/h/c/many/0');
    expect(shown().length).toBeLessThan(60);
  });

  it('names the button that shows and hides a category’s items', async () => {
    await scanned();
    const toggle = host.querySelector<HTMLButtonElement>('[data-category="user-logs"] .category-toggle')!;
    expect(toggle.getAttribute('aria-label')).toBe('Show or hide the items of Logs');
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    await act(async () => toggle.click());
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    expect(rows('user-logs')).toHaveLength(0);
  });
});

