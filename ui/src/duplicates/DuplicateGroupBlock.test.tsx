import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { fakeBackEnd, mountPoint, settle } from '../shared/testing/kit';
import { DuplicateGroupBlock } from './DuplicateGroupBlock';
import type { DisplayGroup, DuplicateFile, KeepPolicy } from './duplicatesModel';

const host = mountPoint();
const file = (name: string, modified: number): DuplicateFile => ({ path: `/d/${name}`, name, size: 10, modified, tracked_git_asset: false });
const group: DisplayGroup = { key: 'exact:1', files: [file('middle.jpg', 200), file('old.jpg', 100), file('new.jpg', 300)], wasted_space: 20, similarity: null, uniformSize: 10 };

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('DuplicateGroupBlock comparison', () => {
  it.each<[KeepPolicy, string[]]>([
    ['oldest', ['old.jpg', 'middle.jpg']],
    ['newest', ['new.jpg', 'middle.jpg']],
  ])('with the %s policy compares the kept file as the reference with the first other copy', async (policy, captions) => {
    const calls = fakeBackEnd(() => null);
    act(() => render(<DuplicateGroupBlock group={group} policy={policy} protectGit marks={{}} disabled={false} onMark={() => {}} onError={() => {}} />, host));
    expect(host.querySelectorAll('[data-testid="hover-preview"]')).toHaveLength(3);
    await act(async () => host.querySelector<HTMLButtonElement>('[data-testid="compare-media"]')!.click());
    await settle();
    const dialog = document.querySelector('.media-comparison')!;
    expect([...dialog.querySelectorAll('figcaption > div[title]')].map((d) => d.textContent)).toEqual(captions);
    expect(dialog.textContent).toContain('Preview unavailable');
    expect(calls.filter(([c]) => c === 'image_thumbnail')).toHaveLength(2);
  });
});

describe('DuplicateGroupBlock rows', () => {
  it('shows five files, and after Show All draws the group through the windowed list', async () => {
    fakeBackEnd(() => null);
    const files = Array.from({ length: 1000 }, (_, i) => file(`copy-${i}.bin`, 1000 + i));
    const big: DisplayGroup = { key: 'exact:big', files, wasted_space: 9990, similarity: null, uniformSize: 10 };
    act(() => render(<DuplicateGroupBlock group={big} policy="oldest" protectGit={false} marks={{}} disabled={false} onMark={() => {}} onError={() => {}} />, host));
    expect(host.querySelectorAll('[data-testid="dup-file"]')).toHaveLength(5);
    await act(async () => host.querySelector<HTMLButtonElement>('.dup-showmore')!.click());
    const rows = host.querySelectorAll('[data-testid="dup-file"]');
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(30);
    expect(host.querySelector('[role="listitem"]')!.getAttribute('aria-setsize')).toBe('1000');
    expect(rows[0].getAttribute('data-path')).toBe('/d/copy-0.bin');
  });
});
