import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../shell/bridge';
import { diskChangeCount, DISK_CHANGED_EVENT, invokeCommand } from './invoke';
import { cleanJunkItems, cleanJunkItemsDryRun, runSmartCare, startScan } from './wrappers';

function fakeTransport(answer: (cmd: string, args: object) => Promise<unknown>) {
  const calls: [string, object][] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  const transport: Transport = {
    kind: 'http',
    call: (cmd, args) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    },
    subscribe: (event, cb) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
  };
  setTransport(transport);
  return { calls, listeners };
}

afterEach(() => setTransport(null));

describe('invokeCommand', () => {
  it('rejects with the translated message, and with shell errors unchanged', async () => {
    fakeTransport(async (cmd) => {
      throw cmd === 'a' ? 'Task join error: boom' : new TypeError('Failed to fetch');
    });
    await expect(invokeCommand('a')).rejects.toBe('Internal task error: boom');
    await expect(invokeCommand('b')).rejects.toBeInstanceOf(TypeError);
  });

  it('sends defaulted arguments as explicit nulls', async () => {
    const { calls } = fakeTransport(async () => null);
    await startScan('/home');
    expect(calls).toEqual([['start_scan', { path: '/home', maxDepth: null, detailed: null, scanId: null }]]);
  });
});

describe('disk-change announcements', () => {
  const counted = async (run: () => Promise<unknown>) => {
    const before = diskChangeCount();
    const heard = vi.fn();
    window.addEventListener(DISK_CHANGED_EVENT, heard);
    await run().catch(() => {});
    window.removeEventListener(DISK_CHANGED_EVENT, heard);
    return { counted: diskChangeCount() - before, heard: heard.mock.calls.length };
  };

  it.each([
    { name: 'dry run never announces', run: () => cleanJunkItemsDryRun(['/a']), fails: false, announced: 0 },
    { name: 'real clean announces once', run: () => cleanJunkItemsDryRun(['/a'], false), fails: false, announced: 1 },
    { name: 'a failed clean still announces', run: () => cleanJunkItems(['/a']), fails: true, announced: 1 },
    { name: 'a failed dry run does not', run: () => cleanJunkItemsDryRun(['/a']), fails: true, announced: 0 },
  ])('$name', async ({ run, fails, announced }) => {
    fakeTransport(async () => {
      if (fails) throw 'Path does not exist: /a';
      return { paths: ['/a'] };
    });
    expect(await counted(run)).toEqual({ counted: announced, heard: announced });
  });

  it('smart care announces per freeing step and at the end, and always unsubscribes', async () => {
    let finish!: (failure: string) => void;
    const { listeners } = fakeTransport(() => new Promise((_, reject) => (finish = reject)));
    const before = diskChangeCount();
    const running = runSmartCare();
    const progress = listeners.get('smart-care://progress')!;
    progress({ status: 'done', bytes_reclaimed: 10 });
    progress({ status: 'done', bytes_reclaimed: 0 });
    progress({ status: 'running', bytes_reclaimed: 99 });
    finish('failed');
    await expect(running).rejects.toBe('failed');
    expect(diskChangeCount() - before).toBe(2);
    expect(listeners.has('smart-care://progress')).toBe(false);
  });
});
