// A hand-written snapshot in the back end's shape, for the monitor's tests.

import type { MonitorSnapshot } from './monitorModel';

export const snapshotFixture = (overrides: Partial<MonitorSnapshot> = {}): MonitorSnapshot => ({
  chip: 'Test CPU',
  cores: 4,
  cpu: { user: 12.5, system: 7.5, total: 20 },
  memory: { total: 8 * 2 ** 30, app: 2 * 2 ** 30, wired: 2 ** 30, compressed: 0, cached: 2 ** 30, free: 3 * 2 ** 30, used: 4 * 2 ** 30, used_percent: 50 },
  network: { available: true, download_bps: 1500, upload_bps: 500 },
  power: { has_battery: false, percent: 0, state: '', source: 'AC Power', summary: '', watts: null, temperature_c: null },
  disk_io: { available: true, read_bps: 1000, write_bps: 2000, devices: [], apps: [] },
  system: { uptime_secs: 3_700, thermal: '', load_avg: [0.5, 0.25, 0.125] },
  gpu: null,
  gpu_memory: null,
  app_cpu_power: [],
  app_gpu_activity: [],
  app_neural_memory: [],
  neural_engine_cores: null,
  core_loads: [10, 20, 30, 40],
  top_processes: [{ pid: 4242, name: 'busy "worker"', cpu: 55.5, memory: 120_000_000 }],
  ...overrides,
});
