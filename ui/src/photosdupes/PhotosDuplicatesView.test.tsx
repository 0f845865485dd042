import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { settle } from '../shared/testing/kit';
import { PhotosDuplicatesView } from './PhotosDuplicatesView';

const host = document.createElement('div');
document.body.appendChild(host);

const report = {
  supported: true,
  reason: null,
  message: null,
  total_reclaimable: 300,
  groups: [
    { hash: 'a'.repeat(64), size: 100, reclaimable: 200, assets: [{ uuid: 'K-1', filename: 'IMG_1.HEIC' }, { uuid: 'D-1', filename: 'IMG_1 copy.HEIC' }, { uuid: 'D-2', filename: 'IMG_1 (2).HEIC' }] },
    { hash: 'b'.repeat(64), size: 100, reclaimable: 100, assets: [{ uuid: 'K-2', filename: 'clip.mov' }, { uuid: 'D-3', filename: 'clip copy.mov' }] },
  ],
};

function backEnd(answer: unknown) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'scan_photos_duplicates') return answer;
      if (cmd === 'handoff_photos_duplicates') return { added: 2, album: 'Brisklane Duplicates', skipped: ['D-3'] };
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim().startsWith(label))!;

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('PhotosDuplicatesView', () => {
  it('hands the extra copies, never the keepers, to the review album and names the skipped ones', async () => {
    const calls = backEnd(report);
    act(() => render(<PhotosDuplicatesView />, host));
    await act(async () => button('Scan Now').click());
    await settle();
    expect(host.textContent).toContain('3 extra copies');
    await act(async () => button('Add to Review Album').click());
    await settle();
    expect(calls.at(-1)).toEqual(['handoff_photos_duplicates', { uuids: ['D-1', 'D-2', 'D-3'] }]);
    expect(host.textContent).toContain("Added 2 duplicates to the “Brisklane Duplicates” album (1 couldn't be found and were skipped).");
  });

  it('an unsupported library shows its notice and no summary', async () => {
    backEnd({ supported: false, reason: 'no_library', message: 'x', groups: [], total_reclaimable: 0 });
    act(() => render(<PhotosDuplicatesView />, host));
    await act(async () => button('Scan Now').click());
    await settle();
    expect(host.querySelector('[data-testid="photosdupes-unsupported"]')?.textContent).toBe('No Photos library was found in your Pictures folder.');
    expect(host.textContent).not.toContain('Add to Review Album');
  });
});
