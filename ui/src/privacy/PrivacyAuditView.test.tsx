import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { settle } from '../shared/testing/kit';
import { PrivacyAuditView } from './PrivacyAuditView';
import type { SiteData } from './privacyModel';

const host = document.createElement('div');
document.body.appendChild(host);

const site = (browser: string, profile: string, hostName: string, running = false): SiteData => ({
  browser, profile, host: hostName, paths: [`/${browser}/${profile}/${hostName}`], size: 4096, running,
});

const replies: Record<string, unknown> = {
  get_security_status: [{ id: 'sip', state: 'on', version: null, updated_secs: null }, { id: 'xprotect', state: 'unknown', version: '5285', updated_secs: null }],
  list_recent_items: { lists: [], message: null },
  list_wifi_history: { networks: [{ ssid: 'Home', security: null, added_at: null, last_connected: 1_700_000_000, connected: true }], names_only: false, message: null },
  list_tcc_permissions: {
    entries: [{ scope: 'system', service: 'kTCCServiceMicrophone', service_label: 'Microphone', client: 'com.example.Recorder', status: 'Allowed', last_modified: null }],
    message: 'Only part of the permissions database could be read. Grant Full Disk Access to see all of it.',
    needs_full_disk_access: false,
  },
  list_site_data: [site('Google Chrome', 'Default', 'a.test'), site('Google Chrome', 'Profile 1', 'a.test'), site('Brave', 'Default', 'b.test', true)],
  clear_site_data: 8192,
};

function backEnd() {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      return replies[cmd] ?? null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const tab = (label: string) => [...host.querySelectorAll('[role=tab]')].find((b) => b.textContent === label) as HTMLButtonElement;
const open = async (label: string) => {
  await act(async () => tab(label).click());
  await settle();
};

afterEach(() => {
  act(() => render(null, host));
  setTransport(null);
});

async function mounted() {
  const calls = backEnd();
  act(() => render(<PrivacyAuditView />, host));
  await settle();
  return calls;
}

describe('Privacy Audit', () => {
  it('reloads a tab on every switch and keeps the filter text', async () => {
    const calls = await mounted();
    expect(host.querySelector('[data-protection=sip] .badge')?.textContent).toBe('On');
    expect(host.querySelector('[data-protection=xprotect]')?.textContent).toContain('version 5285');
    expect(host.querySelector('input[type=search]')).toBeNull();

    await open('Permissions');
    const filter = host.querySelector('input[type=search]') as HTMLInputElement;
    expect(filter.placeholder).toBe('Filter by app or permission');
    await act(async () => {
      filter.value = 'nothing matches';
      filter.dispatchEvent(new Event('input'));
    });
    await open('Protections');
    await open('Permissions');
    expect((host.querySelector('input[type=search]') as HTMLInputElement).value).toBe('nothing matches');
    expect(calls.map(([cmd]) => cmd)).toEqual(['get_security_status', 'list_tcc_permissions', 'get_security_status', 'list_tcc_permissions']);
    expect(host.textContent).toContain('No Permissions Found');
  });

  it('shows partial permissions with their hint and no Security column without security types', async () => {
    await mounted();
    await open('Permissions');
    expect(host.querySelector('[data-testid=privacy-hint]')?.textContent).toBe(
      'Only part of the permissions database could be read. Grant Full Disk Access to see all of it.',
    );
    expect(host.querySelector('[data-testid=permission-row]')?.textContent).toContain('● Allowed');
    await open('Wi-Fi History');
    const headings = [...host.querySelectorAll('[data-testid=privacy-wifi] th')].map((th) => th.textContent);
    expect(headings).toEqual(['Network', 'Last Connected']);
    expect(host.querySelector('[data-testid=privacy-wifi] .badge')?.textContent).toBe('Connected');
  });

  it('clears only the rows of that browser, profile and host, and refuses a running browser', async () => {
    const calls = await mounted();
    await open('Cleanup');
    const rows = () => [...host.querySelectorAll('[data-testid=site-row]')].map((r) => r.textContent ?? '');
    expect(rows()).toHaveLength(3);
    const clear = [...host.querySelectorAll('[data-testid=site-row] button')].find((b) => b.textContent === 'Clear') as HTMLButtonElement;
    await act(async () => clear.click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'clear_site_data')).toEqual([['clear_site_data', { paths: ['/Google Chrome/Default/a.test'] }]]);
    expect(rows()).toHaveLength(2);
    expect(host.querySelector('[data-testid=privacy-result]')?.textContent).toBe('Cleared a.test (8.19 KB moved to Trash).');
    const running = [...host.querySelectorAll('[data-testid=site-row] button')].find((b) => b.textContent === 'Browser running') as HTMLButtonElement;
    expect(running.disabled).toBe(true);
    expect(running.title).toBe('Quit Brave first');
  });
});
