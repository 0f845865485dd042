import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shared/shell/bridge';
import { mountPoint, settle } from '../shared/testing/kit';
import { AppDropZone, FILE_DROP_EVENT } from './AppDropZone';
import type { AppInspection } from './uninstallerModel';

const host = mountPoint();

const report = (extra: Partial<AppInspection> = {}): AppInspection => ({
  app: { path: '/Applications/Tool.app', name: 'Tool', bundle_id: 'com.vendor.tool', version: '2.0', app_size: 1000, modified: 0, age_days: 0, last_used: null, days_since_used: null },
  protected: false,
  leftovers: Array.from({ length: 7 }, (_, i) => `/h/Library/Caches/com.vendor.tool.${i}`),
  leftovers_bytes: 7000,
  receipts: [{ id: 'com.vendor.tool.pkg', version: '2.0' }],
  ...extra,
});

function backEnd(answer: AppInspection = report()) {
  const inspected: Args[] = [];
  let drop: ((payload: unknown) => void) | null = null;
  setTransport({
    kind: 'http',
    call: async (cmd, args) => {
      if (cmd === 'inspect_app_bundle') inspected.push(args);
      return answer;
    },
    subscribe: (event, cb) => {
      if (event === FILE_DROP_EVENT) drop = cb;
      return () => {};
    },
  });
  return { inspected, drop: (paths: string[]) => act(async () => drop!({ paths })) };
}

const buttonNamed = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === label)!;

describe('AppDropZone', () => {
  it('inspects the first dropped app and refuses drops without one', async () => {
    const back = backEnd();
    act(() => render(<AppDropZone onReview={() => {}} />, host));
    await settle();
    await back.drop(['/Users/me/Desktop/Folder', '/Users/me/notes.txt']);
    expect(host.querySelector('[role=alert]')!.textContent).toBe('Drop an application (.app) to inspect it.');
    expect(back.inspected).toEqual([]);
    await back.drop(['/Users/me/notes.txt', '/Users/me/Desktop/Tool.APP/']);
    await settle();
    expect(back.inspected).toEqual([{ path: '/Users/me/Desktop/Tool.APP/' }]);
    const items = [...host.querySelectorAll('.inspection-leftovers li')].map((li) => li.textContent);
    expect(items).toHaveLength(6);
    expect(items[5]).toBe('and 2 more in the review');
    expect(host.textContent).toContain('7.00 KB · 7 items');
    expect(host.textContent).toContain('com.vendor.tool.pkg · 2.0');
  });

  it('marks a protected app and will not review it', async () => {
    backEnd(report({ protected: true, leftovers: [] }));
    let reviewed = 0;
    act(() => render(<AppDropZone onReview={() => (reviewed += 1)} droppedPath="/System/Applications/Notes.app" />, host));
    await settle();
    expect(host.textContent).toContain('Protected');
    expect(host.textContent).toContain("macOS system apps are sealed by the system and can't be uninstalled.");
    expect(buttonNamed('Review & Uninstall…').disabled).toBe(true);
    expect(reviewed).toBe(0);
  });
});
