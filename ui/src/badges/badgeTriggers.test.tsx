import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { memoryStorage, mountPoint } from '../shared/testing/kit';
import type { BadgeTracker } from './badgeTracker';
import { MAP_BROWSE_MS, MONITOR_WATCH_MS, useBadgeTriggers, type BadgeTriggerInputs } from './badgeTriggers';

const host = mountPoint();
const advance = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});
let awarded: number[];
let opened: string[];
const tracker = {
  awardBadge: async (badge: number) => void awarded.push(badge),
  onViewOpened: async (view: string) => void opened.push(view),
  syncBadges: async () => {},
} as unknown as BadgeTracker;

beforeEach(() => {
  vi.useFakeTimers();
  awarded = [];
  opened = [];
});
afterEach(() => vi.useRealTimers());

function Probe(props: BadgeTriggerInputs & { storage?: Storage }) {
  useBadgeTriggers(props, { tracker, notificationStatus: async () => 'granted', storage: () => props.storage ?? memoryStorage() });
  return null;
}
const inputs: BadgeTriggerInputs = { view: 'junk', language: 'en', mapStyle: 'treemap', stackLength: 0, hasMapResult: false };
const show = (change: Partial<BadgeTriggerInputs>, storage?: Storage) => act(() => render(<Probe {...inputs} {...change} storage={storage} />, host));

it('restarts the ten System Monitor minutes when the user leaves and comes back', async () => {
  show({ view: 'monitor' });
  await advance(9 * 60_000);
  show({ view: 'junk' });
  show({ view: 'monitor' });
  await advance(MONITOR_WATCH_MS - 1);
  expect(awarded).not.toContain(26);
  await advance(1);
  expect(awarded).toContain(26);
  expect(opened).toEqual(['monitor', 'junk', 'monitor']);
});

it('earns the map badges: sunburst, a deep stack and five minutes on a result', async () => {
  show({ view: 'treemap', hasMapResult: true });
  await advance(MAP_BROWSE_MS - 1000);
  show({ view: 'treemap', hasMapResult: true, mapStyle: 'sunburst', stackLength: 4 });
  expect(awarded).toEqual(expect.arrayContaining([4, 6]));
  expect(awarded).not.toContain(31);
  await advance(1000);
  expect(awarded).toContain(31);
});

it('earns Polyglot for a language change or a start in another language, and the onboarding and notification badges', async () => {
  show({ language: 'en' });
  await advance(0);
  expect(awarded).toEqual([5]);
  show({ language: 'de' });
  expect(awarded).toContain(3);
  act(() => render(null, host));
  awarded = [];
  show({ language: 'fr', view: 'history' }, memoryStorage({ 'jvq.onboarded': 'true' }));
  await advance(0);
  expect(awarded.sort()).toEqual([2, 3, 5]);
});

it('stops looking at onboarding and notifications once both badges are earned', async () => {
  let asked = 0;
  let read = 0;
  const storage = memoryStorage({ 'jvq.onboarded': 'true' });
  const counted = { ...storage, getItem: (key: string) => (read++, storage.getItem(key)) } as Storage;
  function Counting(props: BadgeTriggerInputs) {
    useBadgeTriggers(props, { tracker, notificationStatus: async () => (asked++, 'granted'), storage: () => counted });
    return null;
  }
  const open = (view: string) => act(() => render(<Counting {...inputs} view={view} />, host));
  await open('junk');
  await advance(0);
  await open('history');
  await open('monitor');
  await advance(0);
  expect({ asked, read }).toEqual({ asked: 1, read: 1 });
  expect(awarded.filter((badge) => badge === 2 || badge === 5).sort()).toEqual([2, 5]);
  expect(opened).toEqual(['junk', 'history', 'monitor']);
});
