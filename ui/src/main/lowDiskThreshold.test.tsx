import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { LOW_DISK_THRESHOLD_CHANGED_EVENT } from '../shared/commands/invoke';
import { LOW_DISK_KEY, storedLowDiskThreshold, useLowDiskThreshold } from './lowDiskThreshold';

it.each([
  ['nothing stored', null, 10], ['zero', '0', 10], ['above the range', '96', 10], ['not a number', 'abc', 10],
  ['empty', ' ', 10], ['lowest', '1', 1], ['highest', '95', 95], ['a fraction inside', '12.5', 12.5],
])('%s gives the threshold to push', (_name, text, expected) => {
  expect(storedLowDiskThreshold(text)).toBe(expected);
});

describe('the threshold at start', () => {
  const host = mountPoint();
  afterEach(() => localStorage.clear());

  function Shown() {
    const [threshold] = useLowDiskThreshold();
    return <output>{threshold}</output>;
  }

  // Answers per command: a value, or an Error to fail with.
  async function start(stored: string | null, answers: Record<string, unknown>) {
    if (stored !== null) localStorage.setItem(LOW_DISK_KEY, stored);
    const calls: [string, unknown][] = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        calls.push([cmd, args]);
        if (answers[cmd] instanceof Error) throw answers[cmd];
        return answers[cmd] ?? null;
      },
      subscribe: () => () => {},
    });
    await act(() => void render(<Shown />, host));
    await settle();
    return { calls, shown: () => host.textContent };
  }

  it.each([
    { name: 'zero', stored: '0' }, { name: '96', stored: '96' }, { name: 'abc', stored: 'abc' },
  ])('pushes 10 for a stored $name and shows what the back end kept', async ({ stored }) => {
    const { calls, shown } = await start(stored, { set_low_disk_threshold: 12 });
    expect(calls).toEqual([['set_low_disk_threshold', { percent: 10 }]]);
    expect(shown()).toBe('12');
  });

  it('shows the back end’s own value when the push fails', async () => {
    const { calls, shown } = await start('30', { set_low_disk_threshold: new Error('down'), get_low_disk_threshold: 25 });
    expect(calls.map(([cmd]) => cmd)).toEqual(['set_low_disk_threshold', 'get_low_disk_threshold']);
    expect(shown()).toBe('25');
  });

  it('keeps the stored value when the answer is not a number or both calls fail', async () => {
    expect((await start('30', { set_low_disk_threshold: null })).shown()).toBe('30');
    act(() => render(null, host));
    const failing = await start('40', { set_low_disk_threshold: new Error('a'), get_low_disk_threshold: new Error('b') });
    expect(failing.shown()).toBe('40');
  });

  it('follows a numeric threshold announcement and keeps it, ignoring anything else', async () => {
    const { shown } = await start('20', { set_low_disk_threshold: 20 });
    const announce = (detail: unknown) =>
      act(() => void window.dispatchEvent(new CustomEvent(LOW_DISK_THRESHOLD_CHANGED_EVENT, { detail })));
    announce(33);
    expect([shown(), localStorage.getItem(LOW_DISK_KEY)]).toEqual(['33', '33']);
    for (const junk of [null, '7', Number.NaN, Infinity]) announce(junk);
    expect([shown(), localStorage.getItem(LOW_DISK_KEY)]).toEqual(['33', '33']);
  });
});
