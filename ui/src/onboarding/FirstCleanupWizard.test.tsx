import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import type { JunkCategory, JunkItem } from '../junk/junkModel';
import { setLanguage, supportedLanguages } from '../shared/i18n/i18n';
import { FirstCleanupWizard, type FirstCleanupWizardProps } from './FirstCleanupWizard';
import { wizardStep } from './wizardModel';

const host = document.createElement('div');
document.body.appendChild(host);

const item = (size: number, safe: boolean, extra: Partial<JunkItem> = {}): JunkItem => ({
  path: `/h/${Math.random()}`, name: 'x', size, description: '', safe_default: safe, ...extra,
});
const category = (id: string, items: JunkItem[]): JunkCategory => ({ id, label: id, description: '', total_size: 0, safe_default: true, items });

// The back end as the wizard sees it: every call is recorded, the scan answers when told to.
let calls: Array<{ cmd: string; args: Args }>;
let answerScan: (value: unknown) => void;
let accessAnswer: unknown;
beforeEach(() => {
  calls = [];
  accessAnswer = false;
  setTransport({
    kind: 'http',
    call: (cmd, args) => {
      calls.push({ cmd, args });
      if (cmd === 'scan_system_junk') return new Promise((resolve) => (answerScan = resolve));
      if (cmd === 'check_full_disk_access') return Promise.resolve(accessAnswer);
      return Promise.resolve(null);
    },
    subscribe: () => () => {},
  });
});
afterEach(() => {
  render(null, host);
  setTransport(null);
});

const props = (over: Partial<FirstCleanupWizardProps> = {}): FirstCleanupWizardProps => ({
  hasFullDiskAccess: true, onGranted: vi.fn(), onSkip: vi.fn(), onFinish: vi.fn(), onReview: vi.fn(), onExplore: vi.fn(), ...over,
});
const show = (p: FirstCleanupWizardProps) => act(() => void render(<FirstCleanupWizard {...p} />, host));
const heading = () => host.querySelector('h2')!.textContent;
const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === label);
const click = (label: string) => act(() => button(label)!.click());
// Lets the chain of promises between the fake back end and the component run out.
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

describe('wizard step', () => {
  it.each([
    ['access wins over a running scan', { accessShown: true, scanning: true, error: 'e', result: [] }, 'access'],
    ['scanning wins over an old result', { accessShown: false, scanning: true, error: null, result: [] }, 'scanning'],
    ['error', { accessShown: false, scanning: false, error: 'e', result: null }, 'error'],
    ['result', { accessShown: false, scanning: false, error: null, result: [] }, 'result'],
    ['welcome', { accessShown: false, scanning: false, error: null, result: null }, 'welcome'],
  ] as const)('%s', (_name, inputs, step) => {
    expect(wizardStep(inputs)).toBe(step);
  });
});

describe('first-cleanup wizard', () => {
  it.each([
    {
      name: 'recommended items',
      result: [category('user-caches', [item(3000, true), item(500, true, { running: true }), item(0, true)]), category('downloads', [item(9, true)])],
      access: true,
      title: 'Start with caches and logs', amount: '3.00 KB', body: 'Brisklane recommends', action: 'Continue to Cleanup', limited: false,
    },
    {
      name: 'only items that need review',
      result: [category('user-caches', [item(4000, false)]), category('downloads', [item(9, true)])],
      access: true,
      title: 'Items ready for your review', amount: null, body: 'The scan found items that need your judgment.', action: 'Continue to Cleanup', limited: false,
    },
    {
      name: 'nothing found, with limited access',
      result: [category('user-caches', [])],
      access: null,
      title: 'No junk found in this scan', amount: null, body: 'If you still need more space', action: 'Open Large Files', limited: true,
    },
  ])('shows the result for $name', async (c) => {
    const p = props({ hasFullDiskAccess: c.access });
    await show(p);
    expect(heading()).toBe('Free up space on your computer');
    await click('Start Quick Scan');
    expect(heading()).toBe('Looking for cleanup options');
    expect(calls.find((x) => x.cmd === 'scan_system_junk')!.args).toMatchObject({ includeLanguagePacks: false });
    answerScan(c.result);
    await settle();
    expect(heading()).toBe(c.title);
    expect(document.activeElement).toBe(host.querySelector('h2'));
    expect(host.querySelector('[data-testid=wizard-amount] strong')?.textContent ?? null).toBe(c.amount);
    expect(host.textContent).toContain(c.body);
    expect(host.textContent?.includes('This scan had limited access to protected folders.')).toBe(c.limited);
    await click(c.action);
    if (c.action === 'Open Large Files') expect(p.onExplore).toHaveBeenCalled();
    else expect(p.onReview).toHaveBeenCalledWith(c.result, c.limited);
  });

  it('cancels a running scan and finishes on Escape', async () => {
    const p = props();
    await show(p);
    await click('Start Quick Scan');
    const scanId = calls.find((x) => x.cmd === 'scan_system_junk')!.args.scanId;
    await act(() => void host.querySelector('h2')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(calls.filter((x) => x.cmd === 'cancel_scan').map((x) => x.args.scanId)).toEqual([scanId]);
    expect(p.onFinish).toHaveBeenCalledTimes(1);
  });

  it('in the access-only form, a granted check calls onGranted then onFinish without the welcome', async () => {
    const order: string[] = [];
    const p = props({ accessOnly: true, hasFullDiskAccess: false, onGranted: () => order.push('granted'), onFinish: () => order.push('finish') });
    await show(p);
    expect(heading()).toBe('Grant Full Disk Access');
    await click('Open System Settings');
    await settle();
    expect(calls.map((x) => x.cmd)).toContain('open_full_disk_access_settings');
    await click('Check Again');
    await settle();
    expect(host.textContent).toContain('Full Disk Access isn’t enabled yet.');
    accessAnswer = true;
    await click('Check Again');
    await settle();
    expect(order).toEqual(['granted', 'finish']);
    expect(heading()).toBe('Grant Full Disk Access');
  });
});

describe('the welcome', () => {
  afterEach(async () => {
    vi.restoreAllMocks();
    await setLanguage('en');
  });

  // Every language: a Mac is named only on macOS; elsewhere the welcome says something else.
  it.each(supportedLanguages.map(({ code }) => code))('names the computer in %s', async (code) => {
    await setLanguage(code);
    const welcomeOn = async (platform: string) => {
      vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
      await show(props());
      return heading();
    };
    const onMac = await welcomeOn('MacIntel');
    const onLinux = await welcomeOn('Linux x86_64');
    expect(onMac).toMatch(/Mac/);
    expect(onLinux).not.toMatch(/Mac/);
    expect(onLinux).not.toBe('');
  });
});
