import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../shared/testing/kit';
import { AUTO_CHECK_KEY, useAppUpdater, type UpdaterDeps } from './useAppUpdater';
import { UpdateDialog } from './UpdateDialog';
import { UpdateButton } from './UpdateButton';
import type { DownloadEvent, Update } from './shellUpdater';

const host = document.createElement('div');
document.body.appendChild(host);

interface Fake {
  deps: UpdaterDeps;
  checks: number;
  relaunches: number;
  emit?: (e: DownloadEvent) => void;
  finishInstall?: (failure?: string) => void;
}

function fake(found: Partial<Update> | null, options: { inShell?: boolean; online?: boolean } = {}): Fake {
  const f: Fake = { checks: 0, relaunches: 0 } as Fake;
  const update: Update | null = found && {
    version: '1.4.0',
    body: null,
    close: async () => {},
    downloadAndInstall: (onEvent) =>
      new Promise<void>((resolve, reject) => {
        f.emit = onEvent;
        f.finishInstall = (failure) => (failure ? reject(new Error(failure)) : resolve());
      }),
    ...found,
  };
  f.deps = {
    inShell: () => options.inShell ?? true,
    online: () => options.online ?? true,
    storage: () => localStorage,
    loadUpdater: async () => ({
      check: async () => {
        f.checks++;
        return update;
      },
    }),
    loadProcess: async () => ({
      relaunch: async () => {
        f.relaunches++;
      },
    }),
  };
  return f;
}

function Harness({ deps }: { deps: UpdaterDeps }) {
  const updater = useAppUpdater(deps);
  return (
    <>
      <span data-testid="phase">{updater.phase}</span>
      <span data-testid="error">{updater.phase === 'available' ? '' : updater.error ?? ''}</span>
      <UpdateButton updater={updater} />
      <UpdateDialog updater={updater} />
    </>
  );
}

const text = (id: string) => document.querySelector(`[data-testid=${id}]`)?.textContent;
const button = () => document.querySelector('[data-testid=update-button]') as HTMLButtonElement;

beforeEach(() => localStorage.clear());
afterEach(() => {
  act(() => render(null, host));
  vi.useRealTimers();
});

describe('useAppUpdater', () => {
  it('with automatic checks off checks only when asked, then returns to idle', async () => {
    vi.useFakeTimers();
    localStorage.setItem(AUTO_CHECK_KEY, 'off');
    const f = fake(null);
    act(() => render(<Harness deps={f.deps} />, host));
    await act(async () => { await vi.advanceTimersByTimeAsync(0); });
    expect(f.checks).toBe(0);
    await act(async () => button().click());
    await act(async () => { await vi.advanceTimersByTimeAsync(0); });
    expect(f.checks).toBe(1);
    expect(text('phase')).toBe('up-to-date');
    expect(button().textContent).toBe('Up to date');
    await act(async () => { await vi.advanceTimersByTimeAsync(2500); });
    expect(text('phase')).toBe('idle');
  });

  it('never checks outside the desktop shell, and says so when offline', async () => {
    const outside = fake({}, { inShell: false });
    act(() => render(<Harness deps={outside.deps} />, host));
    await settle();
    await act(async () => button().click());
    expect(outside.checks).toBe(0);

    act(() => render(null, host));
    const offline = fake({}, { online: false });
    act(() => render(<Harness deps={offline.deps} />, host));
    await settle();
    await act(async () => button().click());
    expect(offline.checks).toBe(0);
    expect(text('phase')).toBe('idle');
    expect(text('error')).toContain('You’re offline');
  });

  it('offers a found update with its notes, downloads with a spinner until the size is known, then relaunches', async () => {
    const f = fake({ body: '- Faster scans\n\n• Fewer prompts\n*  Fixes  ' });
    act(() => render(<Harness deps={f.deps} />, host));
    await settle();
    expect(f.checks).toBe(1); // the silent check at start
    expect(document.querySelector('#update-title')?.textContent).toBe('Update Available — v1.4.0');
    expect([...document.querySelectorAll('.update-notes li')].map((li) => li.textContent)).toEqual(['Faster scans', 'Fewer prompts', 'Fixes']);

    await act(async () => (document.querySelector('.update-dialog .button-primary') as HTMLElement).click());
    await settle();
    act(() => f.emit?.({ event: 'Started', data: { contentLength: null } }));
    expect(document.querySelector('.update-progress .spinner')).not.toBeNull();
    expect(text('update-progress')).toBe('Downloading update…');
    act(() => f.emit?.({ event: 'Progress', data: { chunkLength: 10 } }));
    expect(text('update-progress')).toBe('Downloading update…');
    act(() => f.emit?.({ event: 'Finished' }));
    await act(async () => f.finishInstall?.());
    await settle();
    expect(f.relaunches).toBe(1);
    expect(text('update-progress')).toBe('Installing & restarting…');
  });

  it('shows a failed install in the dialog and offers it again', async () => {
    const f = fake({});
    act(() => render(<Harness deps={f.deps} />, host));
    await settle();
    await act(async () => (document.querySelector('.update-dialog .button-primary') as HTMLElement).click());
    await settle();
    act(() => f.emit?.({ event: 'Started', data: { contentLength: 200 } }));
    act(() => f.emit?.({ event: 'Progress', data: { chunkLength: 50 } }));
    expect(text('update-progress')).toBe('Downloading update — 25%');
    await act(async () => f.finishInstall?.('The update\'s signature does not match its contents'));
    await settle();
    expect(text('phase')).toBe('available');
    expect(document.querySelector('.update-dialog [role=alert]')?.textContent).toBe('The update\'s signature does not match its contents');
    expect(f.relaunches).toBe(0);
  });
});
