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
