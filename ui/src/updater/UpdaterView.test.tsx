import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { ConfirmHost } from '../shared/dialogs/ConfirmDialog';
import { mountPoint, settle } from '../shared/testing/kit';
import { UpdaterView } from './UpdaterView';
import { SOURCES_KEY, type AppUpdate, type MacosUpdates } from './updaterModel';

const host = mountPoint();

const app = (name: string, extra: Partial<AppUpdate> = {}): AppUpdate => ({
  name, bundle_id: `com.vendor.${name.toLowerCase()}`, path: `/Applications/${name}.app`, installed_version: '1.0', latest_version: null,
  source: 'unknown', status: 'unknown', target: '', ...extra,
});
const feedApp = app('Feeder', { status: 'outdated', source: 'sparkle', latest_version: '2.0', target: 'https://dl.test/Feeder.zip' });
const twoMacosUpdates: MacosUpdates = {
  updates: [
    { title: 'macOS Sonoma 14.6', version: '14.6', recommended: true, restart: true },
    { title: 'Safari', version: '', recommended: false, restart: false },
  ],
  checked: true,
};

interface BackEnd {
  apps?: AppUpdate[] | string; // a text: the check fails with it
  macos?: MacosUpdates | string;
  update?: (args: Args) => Promise<unknown>;
}

function backEnd(answers: BackEnd) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'check_app_updates') {
        if (typeof answers.apps === 'string') throw answers.apps;
        return answers.apps ?? [];
      }
      if (cmd === 'check_macos_updates') {
        if (typeof answers.macos === 'string') throw answers.macos;
        return answers.macos ?? { updates: [], checked: true };
      }
      if (cmd === 'update_app') return answers.update ? answers.update(args) : 'Updated.';
      if (cmd === 'get_homebrew_details') return [{ name: 'redis', kind: 'formula', versions: ['7.2.4'] }];
      if (cmd === 'list_homebrew_services') return [{ name: 'redis', status: 'none' }];
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const show = (developerMode = false) =>
  act(() =>
    render(
      <>
        <UpdaterView developerMode={developerMode} onNavigate={() => {}} />
        <ConfirmHost />
      </>,
      host,
    ),
  );
const button = (name: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement;
const click = (element: Element) => act(async () => (element as HTMLElement).click());
const row = (path: string) => host.querySelector(`[data-path="${path}"]`)!;

describe('UpdaterView', () => {
  beforeEach(() => localStorage.clear());

  it('contacts nothing before the check, then checks apps and macOS at once', async () => {
    const calls = backEnd({ apps: [feedApp, app('Other')], macos: twoMacosUpdates });
    show();
    await settle();
    expect(calls).toEqual([]);
    expect(host.textContent).toContain('Find out which of your apps have newer versions');

    await click(button('Check for Updates'));
    await settle();
    expect(calls).toHaveLength(2);
    expect(calls).toEqual(expect.arrayContaining([
      ['check_app_updates', { sources: { homebrew: true, maker: true, app_store: true, github: false } }],
      ['check_macos_updates', {}],
    ]));
    expect(host.querySelector('.page-header-subtitle')!.textContent).toBe('3 updates available across 3 apps');
    expect(row(feedApp.path).textContent).toContain('1.0 → 2.0 · Developer site');
    const macosRows = host.querySelectorAll('[data-testid=macos-update-row]');
    expect([...macosRows].map((r) => r.querySelector('.update-row-detail')!.textContent)).toEqual(['14.6 · macOS · needs a restart', 'macOS']);
    expect(row('/Applications/Other.app').textContent).toContain("Can't check");
  });

  it('counts a failed macOS check as not checked and a failed app check as an error that keeps the list', async () => {
    backEnd({ apps: [app('Current', { status: 'current', source: 'homebrew' })], macos: 'softwareupdate failed' });
    show();
    await settle();
    await click(button('Check for Updates'));
    await settle();
    expect(host.querySelector('[data-testid=macos-status-row]')!.textContent).toContain("Can't check");
    expect(host.textContent).toContain('Everything is up to date');
    expect(host.querySelector('.page-header-subtitle')!.textContent).toBe('0 updates available across 2 apps');

    backEnd({ apps: 'The check could not run.' });
    await click(button('Refresh'));
    await settle();
    expect(host.querySelector('[role=alert]')!.textContent).toBe('The check could not run.');
    expect(row('/Applications/Current.app')).not.toBeNull();
  });

  it('updates one app with its own record, shows it working, then shows the answer as text', async () => {
    let finish: (answer: unknown) => void = () => {};
    const calls = backEnd({ apps: [feedApp], update: () => new Promise((resolve) => (finish = resolve)) });
    show();
    await settle();
    await click(button('Check for Updates'));
    await settle();
    await click(button('Update'));
    expect(button('Working…').disabled).toBe(true);
    expect(row(feedApp.path).querySelector('[role=progressbar]')).not.toBeNull();
    expect(calls.at(-1)).toEqual(['update_app', { source: 'sparkle', target: feedApp.target, name: 'Feeder', path: feedApp.path }]);

    await act(async () => finish('<img src=x onerror=alert(1)> Updated to 2.0.'));
    await settle();
    const outcome = row(feedApp.path).querySelector('[data-testid=update-outcome]')!;
    expect(outcome.textContent).toBe('<img src=x onerror=alert(1)> Updated to 2.0.');
    expect(outcome.querySelector('img')).toBeNull();
    expect(row(feedApp.path).querySelector('[role=progressbar]')).toBeNull();
    expect(calls.filter(([cmd]) => cmd === 'check_app_updates')).toHaveLength(1);
  });

  it('shows a failed update under its app', async () => {
    backEnd({ apps: [feedApp], update: async () => { throw "The downloaded app's signature is invalid, so nothing was changed."; } });
    show();
    await settle();
    await click(button('Check for Updates'));
    await settle();
    await click(button('Update'));
    await settle();
    expect(row(feedApp.path).textContent).toContain("The downloaded app's signature is invalid, so nothing was changed.");
    expect(button('Update').disabled).toBe(false);
  });

  it('needs one effective source, and hides GitHub outside developer mode', async () => {
    localStorage.setItem(SOURCES_KEY, JSON.stringify({ homebrew: false, maker: false, app_store: false, macos: false, github: true }));
    backEnd({});
    show(false);
    await settle();
    expect(host.textContent).toContain('Switch on at least one source to check for updates.');
    expect(host.textContent).not.toContain('Release pages of open-source apps');
    for (const b of [...host.querySelectorAll('button')].filter((b) => b.textContent === 'Check for Updates')) expect(b.disabled).toBe(true);

    act(() => render(null, host));
    const calls = backEnd({});
    show(true);
    await settle();
    expect(host.textContent).toContain('Release pages of open-source apps');
    await click(button('Check for Updates'));
    await settle();
    expect(calls).toEqual([['check_app_updates', { sources: { homebrew: false, maker: false, app_store: false, github: true } }]]);
  });

  it('stores a switched source at once', async () => {
    backEnd({});
    show();
    await settle();
    const macos = [...host.querySelectorAll('.update-source')].find((l) => l.textContent!.startsWith('macOS'))!.querySelector('input')!;
    await click(macos);
    expect(JSON.parse(localStorage.getItem(SOURCES_KEY)!)).toEqual({ homebrew: true, maker: true, app_store: true, macos: false, github: false });
  });

  it('starts a Homebrew service after the confirmation and reads the services again', async () => {
    const calls = backEnd({});
    show();
    await settle();
    await click([...host.querySelectorAll('[role=tab]')].find((b) => b.textContent === 'Homebrew')!);
    await settle();
    expect(host.querySelector('[data-testid=homebrew-packages]')!.textContent).toBe('redis · formula · 7.2.4');
    const service = host.querySelector('[data-testid=homebrew-service]')!;
    expect(service.textContent).toBe('redis · noneStart');
    await click(service.querySelector('button')!);
    expect(document.body.textContent).toContain('Change the running state of \u2068redis\u2069?');
    await click([...document.querySelectorAll('[role=alertdialog] button')].find((b) => b.textContent === 'Start')!);
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'control_homebrew_service')).toEqual([['control_homebrew_service', { name: 'redis', start: true }]]);
    expect(calls.filter(([cmd]) => cmd === 'list_homebrew_services')).toHaveLength(2);
  });
});
