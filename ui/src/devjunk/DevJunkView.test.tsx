import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { CLEANED_EVENT } from '../shared/review/reviewPrompt';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { settle } from '../shared/testing/kit';
import type { JunkCategory, JunkItem } from '../junk/junkModel';
import { DevJunkView } from './DevJunkView';

const host = document.createElement('div');
document.body.appendChild(host);

const item = (path: string, size: number, safe = true): JunkItem => ({ path, name: path.split('/').pop()!, size, description: `about ${path}`, safe_default: safe });

const scanResult = (): JunkCategory[] => [
  { id: 'rust-junk', label: 'Build Artifacts', description: '', total_size: 300, safe_default: true, items: [item('/p/a/target', 200), item('/p/b/dist', 100)] },
  { id: 'docker-junk', label: 'Docker', description: '', total_size: 50, safe_default: false, items: [item('/d/Docker.raw', 50, false)] },
  { id: 'node-junk', label: 'Node.js', description: '', total_size: 120, safe_default: true, items: [item('/n/_cacache', 120)] },
];

function backEnd(options: { cleanFails?: boolean } = {}) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_developer_junk') return scanResult();
      if (cmd === 'clean_junk_items' && options.cleanFails) throw 'Could not move /p/a/target';
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;
const categories = () => [...host.querySelectorAll<HTMLElement>('[data-category]')].map((c) => c.dataset.category);
const openCategories = () => [...host.querySelectorAll<HTMLElement>('[data-category]')].filter((c) => c.querySelector('[data-testid=devjunk-item]')).map((c) => c.dataset.category);
const tick = (path: string) => act(async () => (host.querySelector(`[data-path="${path}"] input`) as HTMLInputElement).click());
const toggle = (id: string) => act(async () => (host.querySelector(`[data-category="${id}"] .devjunk-toggle`) as HTMLButtonElement).click());

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

async function scanned(developerMode = false, calls = backEnd()) {
  act(() => render(<><DevJunkView developerMode={developerMode} /><ConfirmHost /></>, host));
  await settle();
  await act(async () => button('Scan Now').click());
  await settle();
  return calls;
}

describe('DevJunkView', () => {
  it('opens only the largest category, selects nothing and shows the Docker hint', async () => {
    const calls = await scanned();
    expect(calls[0]).toEqual(['estimate_reclaimable', expect.objectContaining({ categories: ['xcode', 'devcaches'] })]);
    expect(categories()).toEqual(['rust-junk', 'node-junk', 'docker-junk']);
    expect(openCategories()).toEqual(['rust-junk']);
    expect(host.querySelectorAll('[data-testid=devjunk-item] input:checked')).toHaveLength(0);
    expect(host.querySelector('.devjunk-docker-hint')?.textContent).toContain('Quit Docker Desktop before removing Docker items');
    expect(host.querySelector('[data-testid=devjunk-summary] .devjunk-total')?.textContent).toBe('470 B');
  });

  it('sorts categories and items by name, A to Z and then back', async () => {
    await scanned();
    await act(async () => button('Name').click());
    expect(categories()).toEqual(['rust-junk', 'docker-junk', 'node-junk']);
    expect(button('Name').textContent).toBe('Name ↑');
    expect([...host.querySelectorAll('[data-category=rust-junk] .item-name')].map((n) => n.textContent)).toEqual(['dist', 'target']);
    await act(async () => button('Name').click());
    expect(categories()).toEqual(['node-junk', 'docker-junk', 'rust-junk']);
    expect(button('Name').textContent).toBe('Name ↓');
  });

  it('moves the confirmed selection to the Trash, drops an emptied category and opens the next largest', async () => {
    const calls = await scanned();
    const cleaned: unknown[] = [];
    const onCleaned = (e: Event) => cleaned.push((e as CustomEvent).detail);
    window.addEventListener(CLEANED_EVENT, onCleaned);
    await act(async () => (host.querySelector('[data-category=rust-junk] input[type=checkbox]') as HTMLInputElement).click());
    await act(async () => button('Move to Trash (300 B)').click());
    expect(document.querySelector('#confirm-title')?.textContent).toBe('Move 2 items to Trash?');
    expect(document.querySelector('#confirm-message strong')?.textContent).toBe('300 B');
    await act(async () => (document.querySelector('.confirm-card .danger') as HTMLButtonElement).click());
    await settle();
    window.removeEventListener(CLEANED_EVENT, onCleaned);
    expect(calls.filter(([cmd]) => cmd === 'clean_junk_items').map(([, args]) => args.paths)).toEqual([['/p/a/target', '/p/b/dist']]);
    expect(cleaned).toEqual([{ bytes: 300 }]);
    expect(categories()).toEqual(['node-junk', 'docker-junk']);
    expect(openCategories()).toEqual(['node-junk']);
  });

  it('keeps a toggled category as the user left it', async () => {
    await scanned();
    await toggle('rust-junk');
    await toggle('docker-junk');
    expect(openCategories()).toEqual(['docker-junk']);
  });

  it('in developer mode previews removed and preserved items before executing', async () => {
    const calls = await scanned(true);
    await tick('/p/b/dist');
    await act(async () => button('Move to Trash (100 B)').click());
    const dialog = document.querySelector('[data-testid=diff-preview]')!;
    const lines = [...dialog.querySelectorAll('.diff-line')].map((l) => l.textContent);
    expect(lines[0]).toContain('/p/b/dist');
    expect(lines.slice(1).every((l) => l?.includes('preserved (not selected)'))).toBe(true);
    expect(lines.slice(1).map((l) => l?.split(' ')[1])).toEqual(['/p/a/target', '/n/_cacache', '/d/Docker.raw']);
    await act(async () => button('Execute Deletion').click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'clean_junk_items').map(([, args]) => args.paths)).toEqual([['/p/b/dist']]);
  });

  it('shows a failed cleanup and scans again quietly', async () => {
    const calls = await scanned(false, backEnd({ cleanFails: true }));
    await tick('/p/a/target');
    await act(async () => button('Move to Trash').click());
    await act(async () => (document.querySelector('.confirm-card .danger') as HTMLButtonElement).click());
    await settle();
    expect(host.querySelector('[data-testid=devjunk-error]')?.textContent).toBe('Could not move /p/a/target');
    expect(calls.filter(([cmd]) => cmd === 'scan_developer_junk')).toHaveLength(2);
    expect(host.querySelectorAll('[data-testid=devjunk-item] input:checked')).toHaveLength(0);
  });
});
