// The Settings view against a stand-in back end.

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, readableText, settle } from '../shared/testing/kit';
import { setLanguage, supportedLanguages } from '../shared/i18n/i18n';
import { SettingsView } from './SettingsView';

const host = mountPoint();
beforeEach(() => localStorage.clear());

function backEnd(answers: Record<string, unknown>) {
  const calls: Array<[string, Args]> = [];
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      calls.push([cmd, args]);
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      return (typeof answer === 'function' ? answer(args) : answer) ?? null;
    },
    subscribe: () => () => {},
  });
  return calls;
}

const developer = { enabled: false, setEnabled: () => {} };
async function mount(answers: Record<string, unknown>, now = new Date(2026, 2, 4, 23, 0)) {
  const calls = backEnd({ get_low_disk_threshold: 10, get_notification_permission_status: 'granted', ...answers });
  act(() => render(<SettingsView theme="white" onThemeChange={() => {}} developer={developer} now={() => now} />, host));
  await settle();
  return calls;
}
const openTab = async (label: string) => {
  await act(async () => [...host.querySelectorAll<HTMLButtonElement>('[role=tab]')].find((b) => b.textContent === label)!.click());
  await settle();
};
const byTestId = (id: string) => host.querySelector<HTMLElement>(`[data-testid=${id}]`);
const checkbox = (label: string) =>
  [...host.querySelectorAll('label')].find((l) => l.textContent?.trim() === label)!.querySelector('input')!;

describe('Settings', () => {
  it('fills the schedule from the back end and saves every field with the four steps', async () => {
    const calls = await mount({
      get_cleanup_schedule: { enabled: true, interval: 'daily', hour: 2, minute: 0, cleanup_type: 'both', steps: null, notify_on_completion: true },
      set_cleanup_schedule: { helper_needed: true, helper_authorized: false },
    });
    await openTab('Scheduling');
    expect(byTestId('next-run')!.textContent).toBe('Next run: Tomorrow at 02:00');
    await act(async () => {
      checkbox('Flush DNS').click();
    });
    await act(async () => byTestId('save-schedule')!.click());
    await settle();
    const saved = calls.find(([cmd]) => cmd === 'set_cleanup_schedule')![1];
    expect(saved).toEqual({
      schedule: { enabled: true, interval: 'daily', hour: 2, minute: 0, cleanup_type: 'both', notify_on_completion: true,
        steps: { clear_caches: true, empty_trash: true, flush_dns: false, purge_memory: true } },
    });
    expect(byTestId('schedule-saved')).not.toBeNull();
    expect(byTestId('schedule-warning')!.textContent).toContain('you cancelled the one-time authorization');
  });

  it('shows the next weekly run on the Sunday the agent runs it', async () => {
    await mount({ get_cleanup_schedule: { enabled: true, interval: 'weekly', hour: 3, minute: 30, cleanup_type: 'junk' } }, new Date(2026, 2, 4, 10, 0));
    await openTab('Scheduling');
    expect(byTestId('next-run')!.textContent).toBe('Next run: Sun, Mar 8 at 03:30');
    expect(byTestId('helper-note')).toBeNull();
  });

  it('reads nothing more when the threshold cannot be read', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const calls = await mount({ get_low_disk_threshold: new Error('no state') });
    expect(calls.map(([cmd]) => cmd)).not.toContain('get_cleanup_schedule');
    expect(errors).toHaveBeenCalledWith('Failed to load settings:', 'no state');
    errors.mockRestore();
  });

  it('stores a typed protected path trimmed and only clears the field the second time', async () => {
    let list: string[] = [];
    const calls = await mount({
      get_protected_paths: () => list,
      add_protected_path: ({ path }: Args) => void (list = [...list, path as string]),
    });
    const changed: Event[] = [];
    window.addEventListener('jvq:protected-paths-changed', (e) => changed.push(e));
    await openTab('Protected Folders');
    const field = host.querySelector<HTMLInputElement>('.settings-input')!;
    for (let i = 0; i < 2; i += 1) {
      await act(async () => {
        field.value = '  /Users/ann/Taxes  ';
        field.dispatchEvent(new Event('input'));
      });
      await act(async () => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" })));
      await settle();
      expect(field.value).toBe('');
    }
    expect(calls.filter(([cmd]) => cmd === 'add_protected_path')).toEqual([['add_protected_path', { path: '/Users/ann/Taxes' }]]);
    expect(byTestId('protected-list')!.textContent).toBe('/Users/ann/Taxes×');
    expect(changed).toHaveLength(1);
  });

  it('protects a chosen folder whose name is not text by its exact wire form, and releases it by the same', async () => {
    // Latin-1 "gardé" with a trailing blank, as the folder dialog gives it.
    const chosen = '/h/gard\u0000E9 ';
    let list: string[] = [];
    const calls = await mount({
      'shell:open_dialog': chosen,
      get_protected_paths: () => list,
      add_protected_path: ({ path }: Args) => void (list = [...list, path as string]),
      remove_protected_path: ({ path }: Args) => void (list = list.filter((p) => p !== path)),
    });
    await openTab('Protected Folders');
    await act(async () => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Choose Folder…')!.click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'add_protected_path')).toEqual([['add_protected_path', { path: chosen }]]);
    const listed = byTestId('protected-list')!;
    expect(listed.querySelector('.not-text-mark')).not.toBeNull();
    expect(readableText(listed)).not.toContain('\u0000');
    expect(listed.textContent).toContain('/h/gard\uFFFD');

    await act(async () => listed.querySelector<HTMLButtonElement>('button[aria-label="Remove protected item"]')!.click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'remove_protected_path')).toEqual([['remove_protected_path', { path: chosen }]]);
    expect(byTestId('protected-list')).toBeNull();
  });

  it('offers the search-path line when the link went to a folder outside it', async () => {
    await mount({
      get_cli_install_status: [false, false, false],
      install_cli_symlink: '⚠ CLI installed at ~/.local/bin/jvq\n\n⚠ ~/.local/bin is NOT in your $PATH\n',
    });
    await openTab('Developer');
    await act(async () => byTestId('developer-tools')!.querySelector<HTMLButtonElement>('button')!.click());
    await settle();
    expect(byTestId('cli-status')!.textContent).toBe('CLI Status: ✓ Installed');
    expect(byTestId('cli-note')!.textContent).toContain(`echo 'export PATH="$HOME/.local/bin:$PATH"' >> ~/.zshrc && source ~/.zshrc`);
  });

  it('allows at most four menu-bar readings and never none', async () => {
    localStorage.setItem('jvq.monitorSettings', JSON.stringify({ cpu_threshold: 0, mem_threshold: 0, menubar_stats: true, menubar_metrics: ['cpu', 'memory', 'gpu', 'disk'] }));
    await mount({ set_monitor_settings: null });
    const boxes = () => [...host.querySelectorAll<HTMLInputElement>('[data-testid=menubar-metrics] input')];
    expect(boxes().filter((b) => !b.checked).every((b) => b.disabled)).toBe(true);
    for (const box of boxes().filter((b) => b.checked).slice(1)) await act(async () => box.click());
    await settle();
    const checked = boxes().filter((b) => b.checked);
    expect(checked).toHaveLength(1);
    expect(checked[0].disabled).toBe(true);
  });
});

describe('the interface size keys', () => {
  afterEach(async () => {
    vi.restoreAllMocks();
    await setLanguage('en');
  });

  // Every language, on the two platforms: the keys named are the ones the window takes there.
  it.each(supportedLanguages.flatMap(({ code }) => [[code, 'MacIntel', '⌘', 'Ctrl'], [code, 'Linux x86_64', 'Ctrl ', '⌘']]))(
    'in %s on %s name %s',
    async (code, platform, modifier, otherModifier) => {
      vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
      await setLanguage(code);
      await mount({});
      const description = host.querySelector('option[value=auto]')!.closest('label')!.querySelector('.muted')!.textContent!;
      for (const key of ['+', '−', '0']) expect(description).toContain(`${modifier}${key}`);
      expect(description).not.toContain(otherModifier);
    },
  );
});
