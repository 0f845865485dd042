import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { fakeBackEnd, mountPoint, settle } from '../shared/testing/kit';
import { DeveloperServicesPanel } from './DeveloperServicesPanel';

const host = mountPoint();

const backEnd = (replies: Record<string, unknown>) => fakeBackEnd((cmd) => replies[cmd] ?? null);

const button = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);

async function openTab(label: string) {
  act(() => render(<><DeveloperServicesPanel onNavigate={() => {}} openFiles={null} /><ConfirmHost /></>, host));
  await settle();
  await act(async () => button(label)!.click());
  await settle();
}

describe('DeveloperServicesPanel', () => {
  it('says so when there is no local Docker connection', async () => {
    const calls = backEnd({ list_local_listeners: [], list_local_containers: null });
    await openTab('Containers');
    expect(host.textContent).toContain('No supported local Docker connection is available.');
    expect(calls.filter(([cmd]) => cmd === 'list_local_containers')).toHaveLength(1);
  });

  it('stops a started service and starts a stopped one after asking', async () => {
    const calls = backEnd({
      list_local_listeners: [],
      get_homebrew_details: { packages: [{ name: 'wget', kind: 'formula', versions: ['1.24'] }] },
      list_homebrew_services: [{ name: 'postgresql', status: 'started' }, { name: 'redis', status: 'none' }],
    });
    await openTab('Homebrew');
    expect(host.textContent).toContain('wget · formula · 1.24');
    const rows = [...host.querySelectorAll('.homebrew .ranked-list li')].slice(0, 2);
    await act(async () => rows[0].querySelector('button')!.click());
    await settle();
    expect(document.body.textContent).toContain('Change the running state of \u2068postgresql\u2069?');
    await act(async () => [...document.querySelectorAll<HTMLButtonElement>('[role=alertdialog] button')].find((b) => b.textContent === 'Stop')!.click());
    await settle();
    await act(async () => rows[1].querySelector('button')!.click());
    await settle();
    await act(async () => [...document.querySelectorAll<HTMLButtonElement>('[role=alertdialog] button')].find((b) => b.textContent === 'Start')!.click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'control_homebrew_service').map(([, args]) => args)).toEqual([
      { name: 'postgresql', start: false },
      { name: 'redis', start: true },
    ]);
  });
});
