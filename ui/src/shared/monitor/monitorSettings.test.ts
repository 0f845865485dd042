import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/kit';
import { MONITOR_SETTINGS_KEY, monitorSettingsStore } from './monitorSettings';
import type { MonitorSettings } from '../commands/wrappers';

const defaults = { cpu_threshold: 0, mem_threshold: 0, menubar_stats: false, menubar_metrics: ['cpu', 'memory', 'gpu'] };
const read = (text: string | null) =>
  monitorSettingsStore.read(memoryStorage(text === null ? {} : { [MONITOR_SETTINGS_KEY]: text }));

describe('monitorSettingsStore.read', () => {
  it.each([
    { name: 'nothing stored', text: null, expected: defaults },
    { name: 'damaged JSON', text: '{"cpu_threshold":', expected: defaults },
    { name: 'JSON that is not an object', text: '[90]', expected: defaults },
    {
      name: 'thresholds rounded, off at 0 or below, else 50..100',
      text: '{"cpu_threshold":77.6,"mem_threshold":-5}',
      expected: { ...defaults, cpu_threshold: 78 },
    },
    { name: 'a low threshold is raised to 50', text: '{"cpu_threshold":0.6,"mem_threshold":20}', expected: { ...defaults, cpu_threshold: 50, mem_threshold: 50 } },
    { name: 'a high threshold is cut to 100', text: '{"cpu_threshold":250,"mem_threshold":"90"}', expected: { ...defaults, cpu_threshold: 100 } },
    { name: 'menu-bar readings only when stored as true', text: '{"menubar_stats":"true"}', expected: defaults },
    {
      name: 'known metrics kept once in order, at most four',
      text: '{"menubar_stats":true,"menubar_metrics":["disk","fan","disk",3,"cpu","network","battery","gpu"]}',
      expected: { ...defaults, menubar_stats: true, menubar_metrics: ['disk', 'cpu', 'network', 'battery'] },
    },
    { name: 'no known metric gives the default list', text: '{"menubar_metrics":["fan"]}', expected: defaults },
  ])('$name', ({ text, expected }) => {
    expect(read(text)).toEqual(expected);
  });

  it('reads back what it wrote', () => {
    const storage = memoryStorage();
    const settings: MonitorSettings = { cpu_threshold: 90, mem_threshold: 0, menubar_stats: true, menubar_metrics: ['temperature'] };
    monitorSettingsStore.write(settings, storage);
    expect(JSON.parse(storage.getItem(MONITOR_SETTINGS_KEY)!)).toEqual(settings);
    expect(monitorSettingsStore.read(storage)).toEqual(settings);
  });
});
