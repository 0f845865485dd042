import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { HealthPopover } from './HealthPopover';
import { connectedDevices, scheduleDescription, DEFAULT_SCHEDULE, type Volume } from './healthModel';

const snapshot = (hasBattery: boolean) => ({
  chip: 'Test CPU',
  cores: 2,
  core_loads: [10, 90],
  gpu: null,
  cpu: { total: 42.4, user: 30, system: 12.4 },
  memory: { used_percent: 51.2, used: 8_200_000_000, total: 16_000_000_000, app: 6e9, wired: 1e9, compressed: 0, free: 2e9 },
  network: { available: true, upload_bps: 1500, download_bps: 2_500_000 },
  disk_io: { available: false, read_bps: 0, write_bps: 0 },
  power: { has_battery: hasBattery, percent: hasBattery ? 76 : 0, summary: hasBattery ? 'Charging' : '', state: '', source: '',
    watts: null, cycle_count: null, health_percent: null },
});

describe('menu-bar popover', () => {
  const host = mountPoint();

  async function open(replies: Record<string, unknown>, failing: string[] = []) {
    const calls: [string, unknown][] = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        calls.push([cmd, args]);
        if (failing.includes(cmd)) throw `Command ${cmd} is not available`;
        return replies[cmd] ?? null;
      },
      subscribe: () => () => {},
    });
    await act(() => void render(<HealthPopover />, host));
    await settle();
    return calls;
  }

  const text = () => host.textContent ?? '';

  it('shows the snapshot figures, and no battery on a machine without one', async () => {
    const calls = await open({ get_system_snapshot: snapshot(false), list_volumes: [], get_sensors: { cpu_temp_c: 51.6, fans_rpm: [] } },
      ['get_health_summary', 'get_connectivity', 'get_cleanup_schedule']);
    expect(calls.map(([cmd]) => cmd)).toEqual(expect.arrayContaining(['get_system_snapshot', 'list_volumes', 'get_sensors']));
    expect(text()).toContain('Test CPU');
    expect(text()).toContain('Checking…');
    expect(text()).toContain('42%');
    expect(text()).toContain('51%');
    expect(text()).toContain('No battery');
    expect(text()).toContain('52°C');
    expect(text()).toContain('Fan speed unavailable');
    expect(text()).toContain('↓ 2.50 MB/s');
    expect(text()).toContain('None');
  });

  it('names a poor verdict and lists the reasons', async () => {
    await open({
      get_health_summary: { verdict: 'poor', reasons: ['Disk almost full'], pressure: 'warn', thermal: 'nominal',
        disk_available: 5e9, disk_total: 5e11, recommendation: null },
      get_system_snapshot: snapshot(true),
      list_volumes: [],
    });
    const badge = host.querySelector('.verdict')!;
    expect(badge.textContent).toBe('Needs attention');
    expect(badge.classList.contains('verdict-poor')).toBe(true);
    expect(text()).toContain('Disk almost full');
    expect(text()).toContain('Pressure: Elevated');
    expect(text()).toContain('76%');
  });

  it('changes nothing while the snapshot fails', async () => {
    await open({ list_volumes: [] }, ['get_system_snapshot']);
    expect(host.querySelector('.card-value')!.textContent).toBe('—');
  });

  it('asks for a second press before emptying the Trash', async () => {
    const calls = await open({ get_system_snapshot: snapshot(false), list_volumes: [], empty_trash: { bytes_reclaimed: { Ok: 0 } } });
    const button = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Empty Trash')!;
    await act(() => button.click());
    expect(button.textContent).toBe('Delete forever?');
    expect(calls.some(([cmd]) => cmd === 'empty_trash')).toBe(false);
    await act(() => button.click());
    await settle();
    expect(calls.some(([cmd]) => cmd === 'empty_trash')).toBe(true);
    expect(text()).toContain('Trash is already empty.');
  });
});

describe('popover rules', () => {
  const volume = (name: string): Volume => ({ name, path: `/media/${name}`, is_boot: false, is_network: false });

  it('lists volumes before Bluetooth devices and counts what does not fit', () => {
    const { shown, more } = connectedDevices([volume('A'), volume('B')], {
      wifi: { connected: false, ssid: null, rssi: null, bars: 0, phy_mode: null },
      bluetooth: [{ name: 'Keyboard', battery_percent: 50 }, { name: 'Mouse', battery_percent: 9 }],
    });
    expect(shown.map((d) => d.name)).toEqual(['A', 'B', 'Keyboard']);
    expect(more).toBe(1);
  });

  it.each([
    { hour: 2, minute: 0, expected: 'Weekly at 2:00 AM · Junk' },
    { hour: 0, minute: 5, expected: 'Weekly at 12:05 AM · Junk' },
    { hour: 12, minute: 30, expected: 'Weekly at 12:30 PM · Junk' },
    { hour: 23, minute: 59, expected: 'Weekly at 11:59 PM · Junk' },
  ])('describes a schedule at $hour:$minute', ({ hour, minute, expected }) => {
    expect(scheduleDescription({ ...DEFAULT_SCHEDULE, hour, minute })).toBe(expected);
  });
});
