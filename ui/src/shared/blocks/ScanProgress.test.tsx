import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DiskScanProgress, ScanProgress } from './ScanProgress';
import { scanTargetLabel } from '../scan/scanTarget';

const host = document.createElement('div');
afterEach(() => {
  act(() => render(null, host));
  vi.useRealTimers();
});

const text = (selector: string) => host.querySelector(selector)?.textContent;

describe('ScanProgress', () => {
  it.each([
    ['1 of 1000 shows 3 % and a remaining time', 1, 1000, '3%', 'Elapsed 1s · ~16m 39s left', '3%'],
    ['done = total shows 100 % and no remaining time', 1000, 1000, '100%', 'Elapsed 1s', '100%'],
    ['total 0 is indeterminate', 5, 0, 'Scanning… · files', 'Elapsed 1s', null],
  ])('%s', (_name, done, total, meta, times, width) => {
    act(() => render(<ScanProgress label="Scanning" elapsedMs={1000} done={done} total={total} subLabel={total === 0 ? 'files' : undefined} />, host));
    expect(text('.progress-meta')).toBe(meta);
    expect(text('.progress-times')).toBe(times);
    const fill = host.querySelector('.progress-fill') as HTMLElement;
    if (width === null) expect(fill.classList.contains('indeterminate')).toBe(true);
    else expect(fill.style.width).toBe(width);
    expect(host.querySelector('.scan-cancel')).toBeNull();
  });
});

it('DiskScanProgress shows the activity line for "/" only after 2.5 s', () => {
  vi.useFakeTimers();
  act(() => render(<DiskScanProgress scanPath="/" onCancel={() => {}} />, host));
  expect(host.querySelector('.disk-scan-activity')?.classList.contains('visible')).toBe(false);
  act(() => {
    vi.advanceTimersByTime(2500);
  });
  expect(host.querySelector('.disk-scan-activity')?.classList.contains('visible')).toBe(true);
  expect(text('.scan-cancel')).toBe('Cancel Scan');
});

describe('scanTargetLabel', () => {
  it.each([
    [null, '…'],
    ['/', 'Root'],
    ['~', 'Home'],
    ['/Users/ana/', 'Home'],
    ['/home/ana', 'Home'],
    ['/Users/ana/Downloads//', 'Downloads'],
    ['Projects', 'Projects'],
  ])('%s -> %s', (path, label) => {
    expect(scanTargetLabel(path)).toBe(label);
  });
});
