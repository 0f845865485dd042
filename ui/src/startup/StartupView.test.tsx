import { render } from 'preact';
import { act } from 'preact/test-utils';
import { beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { StartupView } from './StartupView';
import { loginMemory, type StartupItem } from './startupModel';

const host = mountPoint();

const items: StartupItem[] = [
  { label: 'com.me.agent', path: '/h/Library/LaunchAgents/com.me.agent.plist', kind: 'agent', scope: 'user', enabled: true, toggleable: true },
  { label: 'com.vendor.agent', path: '/Library/LaunchAgents/com.vendor.agent.plist', kind: 'agent', scope: 'system', enabled: true, toggleable: false },
  { label: 'com.vendor.daemon', path: '/Library/LaunchDaemons/com.vendor.daemon.plist', kind: 'daemon', scope: 'system', enabled: false, toggleable: false },
];

function backEnd({ declined = false } = {}) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'list_startup_items') return items;
      if (cmd === 'scan_persistence')
        return [
          { label: 'com.me.agent', path: items[0].path, program: null, severity: 'suspicious', reasons: ['one', 'two'] },
          { label: 'gone', path: '/elsewhere.plist', program: null, severity: 'review', reasons: ['x'] },
        ];
      if (cmd === 'list_login_items') {
        if (declined) throw 'LOGIN_ITEMS_DECLINED';
        return [{ name: 'Helper', developer: null, kind: 'Login Item', enabled: true, path: null, icon_png: null }];
      }
      return null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const shown = async () => {
  act(() => render(<StartupView />, host));
  await settle();
};
const buttonNamed = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;
const showLogins = () => act(async () => (host.querySelector('.startup-logins-toggle input') as HTMLInputElement).click());
const count = (calls: Array<[string, Args]>, cmd: string) => calls.filter(([c]) => c === cmd).length;

beforeEach(() => {
  loginMemory.shown.value = false;
  loginMemory.items.value = null;
});

describe('StartupView', () => {
  it('groups agents and daemons, switches only the own agent and badges findings by path', async () => {
    const calls = backEnd();
    await shown();
    const row = (label: string) => [...host.querySelectorAll('[data-testid=startup-item]')].find((r) => r.textContent?.includes(label))!;
    expect(row('com.vendor.agent').textContent).toContain('System Agent');
    expect(row('com.vendor.agent').textContent).toContain('Read-only');
    expect(row('com.me.agent').querySelector('.badge')!.getAttribute('title')).toBe('one\ntwo');
    expect(host.querySelector('[data-testid=flags-notice]')!.textContent).toMatch(/^2 items matched/);
    expect(host.textContent).toContain('3 items · 2 enabled');

    await act(async () => buttonNamed('Disable').click());
    await settle();
    expect(calls.find(([cmd]) => cmd === 'set_startup_enabled')![1]).toEqual({ path: items[0].path, enabled: false });
    expect(count(calls, 'list_startup_items')).toBe(2);
  });

  it('reads Login Items once, remembers them across visits, and reloads only when asked', async () => {
    const calls = backEnd();
    await shown();
    await showLogins();
    await settle();
    expect(host.querySelector('[data-testid=login-items]')!.textContent).toContain('Helper');
    act(() => render(null, host));
    await shown();
    expect(host.querySelector('[data-testid=login-items]')!.textContent).toContain('Helper');
    expect(count(calls, 'list_login_items')).toBe(1);
    await act(async () => buttonNamed('Reload').click());
    await settle();
    expect(count(calls, 'list_login_items')).toBe(2);
  });

  it('a declined prompt turns the option off without an error', async () => {
    backEnd({ declined: true });
    await shown();
    await showLogins();
    await settle();
    expect((host.querySelector('.startup-logins-toggle input') as HTMLInputElement).checked).toBe(false);
    expect(host.querySelector('[role=alert]')).toBeNull();
    expect(loginMemory.shown.value).toBe(false);
  });
});
