import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { fakeBackEnd, mountPoint, settle } from '../shared/testing/kit';
import { snapshotFixture } from './monitorFixture';
import { SystemMonitorView } from './SystemMonitorView';

const host = mountPoint();

// A back end answering the monitor's commands; `snapshot` may throw.
const backEnd = (snapshot: () => unknown) =>
  fakeBackEnd((cmd) => {
    switch (cmd) {
      case 'get_system_snapshot':
        return snapshot();
      case 'get_process_details':
        return { pid: 4242, name: 'busy', parent_pid: 1, elapsed: '00:05', cpu_time: '00:01', command_line: '/usr/bin/busy --flag',
          open_files: ['/tmp/busy.log'], ports: [], signature: null };
      case 'get_top_apps':
        return { by_cpu: [], by_memory: [] };
      default:
        return null;
    }
  });

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label);

async function mount() {
  act(() => render(<SystemMonitorView onNavigate={() => {}} onScanMac={() => {}} onOpenInDiskMap={() => {}} />, host));
  await settle();
}

describe('SystemMonitorView', () => {
  it('shows only the empty state when the very first snapshot fails', async () => {
    backEnd(() => {
      throw new Error('sampling failed');
    });
    await mount();
    expect(host.textContent).toContain('System Monitor unavailable');
    expect(button('Export CSV')).toBeUndefined();
  });

  it('shows the readings and exports the visit as CSV through the save dialog', async () => {
    const calls = backEnd(() => snapshotFixture());
    await mount();
    expect(host.querySelector('[data-testid="reading-cpu"] .reading-value')?.textContent).toBe('20%');
    expect(host.querySelector('.page-header-subtitle')?.textContent).toBe('Test CPU • 4 Cores');
    // Without a battery the power card is titled POWER and shows the source.
    expect(host.textContent).toContain('POWER');
    await act(async () => button('Export CSV')!.click());
    await settle();
    const save = calls.find(([cmd]) => cmd === 'save_text_file')!;
    expect(save[1].defaultName).toMatch(/^system-monitor-[0-9T-]+Z\.csv$/);
    expect(save[1].filterName).toBe('CSV');
    expect(String(save[1].contents).split('\n')).toHaveLength(2);
  });

  it('opens the CPU section from its card, with the focus on it, and a process’s details there', async () => {
    const calls = backEnd(() => snapshotFixture());
    await mount();
    await act(async () => host.querySelector<HTMLButtonElement>('[data-testid="reading-cpu"] .card-title-button')!.click());
    await settle();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('CPU');
    expect(document.activeElement?.getAttribute('role')).toBe('region');
    await act(async () => button('busy "worker"')!.click());
    await settle();
    expect(calls.filter(([cmd]) => cmd === 'get_process_details').map(([, args]) => args)).toEqual([{ pid: 4242, name: 'busy "worker"' }]);
    expect(host.querySelector('[data-testid="details-command-line"]')?.textContent).toBe('/usr/bin/busy --flag');
    expect(host.querySelector('[data-testid="details-open-files"]')?.textContent).toBe('/tmp/busy.log');
  });
});
