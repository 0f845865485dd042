import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { CrashReportDialog, REPORT_PROBLEM_EVENT } from './CrashReportDialog';
import { settle } from '../shared/testing/kit';

const host = document.createElement('div');
document.body.appendChild(host);

// Pending crash records by id; sending or deleting one takes it off the list.
function backEnd(pending: string[], failSend = false) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'check_pending_crashes') return [...pending];
      if (cmd === 'read_crash_report') return `{"crash":"${args.id}"}`;
      if (cmd === 'create_manual_report') return '{"manual":true}';
      if (cmd === 'send_crash_report' && failSend) throw 'No mail client is set up';
      if (cmd === 'send_crash_report' || cmd === 'delete_crash_report') pending.splice(pending.indexOf(String(args.id)), 1);
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;
const note = () => host.querySelector('textarea') as HTMLTextAreaElement;
async function type(text: string) {
  await act(async () => {
    note().value = text;
    note().dispatchEvent(new Event('input'));
  });
}
async function showPreview() {
  await act(async () => button('Preview what will be sent').click());
  return host.querySelector('pre')?.textContent;
}

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

describe('CrashReportDialog', () => {
  it('offers two pending crashes one after the other, each with an empty note', async () => {
    const calls = backEnd(['c1', 'c2']);
    act(() => render(<CrashReportDialog />, host));
    await settle();
    expect(host.querySelector('h2')?.textContent).toBe('Brisklane quit unexpectedly');
    await type('clicked Scan');
    await act(async () => button('Send Report').click());
    await settle();
    expect(calls.find(([cmd]) => cmd === 'send_crash_report')![1]).toEqual({ id: 'c1', reportJson: '{"crash":"c1"}', note: 'clicked Scan' });
    expect(note().value).toBe('');
    expect(await showPreview()).toBe('{"crash":"c2"}');
    await act(async () => button('Don’t Send').click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'delete_crash_report').map(([, a]) => a.id)).toEqual(['c2']);
    expect(host.querySelector('.crash-report')).toBeNull();
  });

  it('keeps the dialog and the note when sending fails, and shows why', async () => {
    backEnd(['c1'], true);
    act(() => render(<CrashReportDialog />, host));
    await settle();
    await type('it froze');
    await act(async () => button('Send Report').click());
    await settle();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('No mail client is set up');
    expect(note().value).toBe('it froze');
  });

  it('replaces a shown crash with a manual report, and cancelling it deletes nothing and offers the crash again', async () => {
    const calls = backEnd(['c1']);
    act(() => render(<CrashReportDialog />, host));
    await settle();
    await act(async () => void window.dispatchEvent(new Event(REPORT_PROBLEM_EVENT)));
    await settle();
    expect(host.querySelector('h2')?.textContent).toBe('Report a Problem');
    expect(await showPreview()).toBe('{"manual":true}');
    await act(async () => button('Cancel').click());
    await settle();
    expect(calls.some(([cmd]) => cmd === 'delete_crash_report')).toBe(false);
    expect(host.querySelector('h2')?.textContent).toBe('Brisklane quit unexpectedly');
  });
});
