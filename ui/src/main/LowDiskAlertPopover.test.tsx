import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { AlertsControl } from './LowDiskAlertPopover';

describe('low-disk alert popover', () => {
  const host = mountPoint();

  async function openWith(threshold: number, bootFree: unknown) {
    const calls: [string, unknown][] = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        calls.push([cmd, args]);
        return cmd === 'get_boot_volume_free_percent' ? bootFree : null;
      },
      subscribe: () => () => {},
    });
    const picked: number[] = [];
    await act(() => void render(<AlertsControl threshold={threshold} onThreshold={(p) => picked.push(p)} />, host));
    await act(() => host.querySelector<HTMLButtonElement>('button[title="Low-disk alert settings (menu-bar agent)"]')!.click());
    await settle();
    return { calls, picked, popover: () => host.querySelector('[role="dialog"]') };
  }

  it.each([
    { name: 'below the threshold', threshold: 10, bootFree: 7.25, text: 'Startup disk free: 7.3% (Below 10% threshold)' },
    { name: 'at the threshold', threshold: 10, bootFree: 10, text: 'Startup disk free: 10.0%' },
    { name: 'well above', threshold: 10, bootFree: 42, text: 'Startup disk free: 42.0%' },
  ])('reads the startup disk on opening: $name', async ({ threshold, bootFree, text }) => {
    const { calls, popover } = await openWith(threshold, bootFree);
    expect(calls.map(([cmd]) => cmd).sort()).toEqual(['get_boot_volume_free_percent', 'request_notification_permission']);
    expect(popover()!.getAttribute('aria-label')).toBe('Low-disk alert settings');
    expect(host.querySelector('[data-testid="boot-free"]')!.textContent).toBe(text);
    expect(host.querySelector('.alert-below') !== null).toBe(text.includes('Below'));
  });

  it('leaves the free-space line out while the reading is unknown', async () => {
    await openWith(10, null);
    expect(host.querySelector('[data-testid="boot-free"]')).toBeNull();
    expect(host.textContent).toContain('10% free');
  });

  it('shows and sends a moved slider value, rounded', async () => {
    const { calls, picked } = await openWith(10, 50);
    const slider = host.querySelector<HTMLInputElement>('input[type="range"]')!;
    expect([slider.min, slider.max, slider.step]).toEqual(['1', '50', '1']);
    slider.value = '23';
    await act(() => void slider.dispatchEvent(new Event('input', { bubbles: true })));
    expect(picked).toEqual([23]);
    expect(calls.at(-1)).toEqual(['set_low_disk_threshold', { percent: 23 }]);
  });

  it.each([
    { name: 'Escape', close: () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })) },
    { name: 'a press outside', close: () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })) },
  ])('closes on $name but not on a press inside', async ({ close }) => {
    const { popover } = await openWith(10, 50);
    act(() => void popover()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(popover()).not.toBeNull();
    act(() => void close());
    expect(popover()).toBeNull();
  });
});
