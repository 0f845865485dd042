import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shell/bridge';
import { reclaimEstimates, type ReclaimEstimates } from './reclaimEstimates';

const host = document.createElement('div');
document.body.appendChild(host);

interface Call {
  cmd: string;
  args: Args;
  answer: (value: unknown) => void;
  fail: (error: unknown) => void;
}

function fakeBackEnd() {
  const calls: Call[] = [];
  setTransport({
    kind: 'http',
    call: (cmd, args) => new Promise((answer, fail) => calls.push({ cmd, args, answer, fail })),
    subscribe: () => () => {},
  });
  return calls;
}

let latest: ReclaimEstimates = { map: {}, pending: false };
function Probe({ categories, enabled }: { categories: string[]; enabled: boolean }) {
  latest = reclaimEstimates(categories, enabled);
  return null;
}

const show = (categories: string[], enabled = true) => act(() => render(<Probe categories={categories} enabled={enabled} />, host));
const settle = async () => {
  for (let i = 0; i < 5; i += 1) await act(async () => {});
};

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('reclaimEstimates', () => {
  it('asks once, keys the answer by id, and does not ask again for the same list', async () => {
    const calls = fakeBackEnd();
    show(['caches', 'trash']);
    expect(latest.pending).toBe(true);
    expect(calls.map((c) => [c.cmd, c.args.categories])).toEqual([['estimate_reclaimable', ['caches', 'trash']]]);
    expect(typeof calls[0].args.scanId).toBe('string');
    calls[0].answer([{ id: 'caches', bytes: 5, kind: 'junk' }]);
    await settle();
    expect(latest.pending).toBe(false);
    expect(latest.map.caches).toEqual({ id: 'caches', bytes: 5, kind: 'junk' });
    show(['caches', 'trash'], false);
    show(['caches', 'trash'], true);
    expect(calls).toHaveLength(1);
  });

  it('asks nothing for an empty list or while disabled', () => {
    const calls = fakeBackEnd();
    show([]);
    show(['caches'], false);
    expect(calls).toEqual([]);
  });

  it('drops an outstanding answer and cancels its scan when the view goes away', async () => {
    const calls = fakeBackEnd();
    show(['photos']);
    const scanId = calls[0].args.scanId;
    act(() => render(null, host));
    expect(calls.slice(1).map((c) => [c.cmd, c.args.scanId])).toEqual([['cancel_scan', scanId]]);
  });

  it('keeps the previous estimates when a later request fails', async () => {
    const calls = fakeBackEnd();
    show(['caches']);
    calls[0].answer([{ id: 'caches', bytes: 7, kind: 'junk' }]);
    await settle();
    show(['caches', 'downloads']);
    calls[1].fail('Estimate failed');
    await settle();
    expect(latest.map.caches?.bytes).toBe(7);
    expect(latest.pending).toBe(false);
  });
});
