import { describe, expect, it } from 'vitest';
import { setTransport } from '../shared/shell/bridge';
import { DuplicatesScan } from './duplicatesScan';

const file = (path: string) => ({ path, name: path.split('/').pop()!, size: 8192, modified: 1, tracked_git_asset: false });

// The content scan answers its groups with the number of files it could not read; the view
// must learn that count, or an incomplete list would pass for a complete one.
describe('DuplicatesScan', () => {
  it('keeps the groups and the count of files the scan could not read', async () => {
    setTransport({
      kind: 'http',
      call: async (cmd) => {
        if (cmd === 'scan_duplicates')
          return { groups: [{ hash: 'h', size: 8192, original: file('/d/a'), duplicates: [file('/d/b')], wasted_space: 8192, verified: true }], unread_files: 2 };
        if (cmd === 'scan_name_duplicates') return [];
        return null;
      },
      subscribe: () => () => {},
    });
    const scan = new DuplicatesScan();
    expect(await scan.run({ mode: 'exact', paths: ['/d'], threshold: 80, skipDevDirs: true })).toBe(true);
    expect(scan.groups.value?.map((g) => g.files.map((f) => f.path))).toEqual([['/d/a', '/d/b']]);
    expect(scan.unreadFiles.value).toBe(2);

    expect(await scan.run({ mode: 'name', paths: ['/d'], threshold: 80, skipDevDirs: true })).toBe(true);
    expect(scan.groups.value).toEqual([]);
    expect(scan.unreadFiles.value).toBe(0);
  });
});
