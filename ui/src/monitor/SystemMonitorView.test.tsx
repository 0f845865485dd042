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

  it('shows the network traffic as a donut on the overview, which opens the network section', async () => {
    backEnd(() => snapshotFixture());
    await mount();
    const card = host.querySelector('[data-testid="network-traffic"]')!;
    expect(card.querySelector('.donut-centre')!.textContent).toBe('2.0 KB/s');
    expect(card.querySelector('.donut-caption')!.textContent).toBe('Combined rate');
    const legend = [...card.querySelectorAll('.donut-legend li')].map((row) => [...row.querySelectorAll('span:not(.legend-dot)')].map((cell) => cell.textContent));
    expect(legend).toEqual([['Download', '75%', '1.5 KB/s'], ['Upload', '25%', '500 B/s']]);
    await act(async () => card.querySelector<HTMLButtonElement>('.card-title-button')!.click());
    await settle();
    expect(host.querySelector('[role=tab][aria-selected=true]')!.textContent).toBe('Network');
    expect([...host.querySelectorAll('.plot-legend li')].map((entry) => entry.textContent)).toEqual(['Download', 'Upload']);
    expect(host.querySelector('[data-testid=hero] .spark-compare')).not.toBeNull();
  });

  it.each([
    { name: 'with disk readings', available: true, read: '1.0 KB/s', write: '2.0 KB/s', peaks: ['Peak 1.0 KB/s', 'Peak 2.0 KB/s'] },
    { name: 'without disk readings', available: false, read: 'Unavailable', write: 'Unavailable', peaks: [] },
  ])('shows the disk activity card $name, under the combined plot', async ({ available, read, write, peaks }) => {
    backEnd(() => snapshotFixture({ disk_io: { available, read_bps: 1000, write_bps: 2000, devices: [], apps: [] } }));
    await mount();
    await act(async () => button('Disk')!.click());
    await settle();
    expect(host.querySelector('[data-testid=hero] .plot-legend')!.textContent).toBe('Combined read and write rate');
    const tile = (id: string) => host.querySelector(`[data-testid=${id}]`)!;
    expect([tile('disk-read').querySelector('.io-tile-label')!.textContent, tile('disk-read').querySelector('.reading-value')!.textContent]).toEqual(['↓ READ', read]);
    expect([tile('disk-write').querySelector('.io-tile-label')!.textContent, tile('disk-write').querySelector('.reading-value')!.textContent]).toEqual(['↑ WRITE', write]);
    expect([...host.querySelectorAll('.io-tile .small')].map((peak) => peak.textContent)).toEqual(peaks);
    expect([...host.querySelectorAll('[data-testid=disk-activity] .ranked-block h3')].map((h) => h.textContent)).toEqual(['Activity by storage device', 'Disk activity by app or process']);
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
