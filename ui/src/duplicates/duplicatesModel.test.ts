import { describe, expect, it } from 'vitest';
import {
  addScanRoot, groupCandidates, groupsLosingEveryCopy, keptIndex, nameGroups, selectedFiles, setMarks, toggleScanRoot, triState, withoutDeleted,
  type DisplayGroup, type DuplicateFile,
} from './duplicatesModel';

const file = (path: string, modified: number | null, extra: Partial<DuplicateFile> = {}): DuplicateFile => ({
  path, name: path.split('/').pop()!, size: 100, modified, tracked_git_asset: false, ...extra,
});
const group = (...files: DuplicateFile[]): DisplayGroup => ({ key: files[0].path, files, wasted_space: 0, similarity: null, uniformSize: 100 });

describe('kept file', () => {
  it.each([
    { name: 'oldest date', policy: 'oldest' as const, dates: [300, 100, 100], kept: 1 },
    { name: 'newest date', policy: 'newest' as const, dates: [300, 100, 400], kept: 2 },
    { name: 'missing date counts as newest for oldest', policy: 'oldest' as const, dates: [null, 5], kept: 1 },
    { name: 'missing date counts as oldest for newest', policy: 'newest' as const, dates: [null, 5], kept: 1 },
    { name: 'no dates keep the first under oldest', policy: 'oldest' as const, dates: [null, null], kept: 0 },
    { name: 'no dates keep the first under newest', policy: 'newest' as const, dates: [null, null], kept: 0 },
  ])('$name', ({ policy, dates, kept }) => {
    expect(keptIndex(group(...dates.map((d, i) => file(`/f${i}`, d))), policy)).toBe(kept);
  });
});

describe('marks', () => {
  const tracked = file('/repo/a', 1, { tracked_git_asset: true });
  const g = group(file('/keep', 0), tracked, file('/b', 2));

  it('never counts a git-tracked copy while protection is on, and counts it again once off', () => {
    const marks = setMarks({}, g.files, true);
    expect(groupCandidates(g, 'oldest', true).map((f) => f.path)).toEqual(['/b']);
    expect(selectedFiles([g], marks, true).map((f) => f.path)).toEqual(['/keep', '/b']);
    expect(selectedFiles([g], marks, false).map((f) => f.path)).toEqual(['/keep', '/repo/a', '/b']);
    expect(triState(groupCandidates(g, 'oldest', true), marks, true)).toBe('all');
  });

  it('finds a group in which every file is marked', () => {
    expect(groupsLosingEveryCopy([g], setMarks({}, g.files, true), false)).toBe(1);
    expect(groupsLosingEveryCopy([g], setMarks({}, g.files.slice(1), true), false)).toBe(0);
  });
});

describe('removing deleted files', () => {
  it('drops groups left with one file and sums the waste of the rest past the first', () => {
    const pair = group(file('/p1', 1), file('/p2', 2));
    const triple = group(file('/t1', 1, { reclaimable: 40 }), file('/t2', 2, { reclaimable: 30 }), file('/t3', 3, { reclaimable: 20 }));
    const untouched = { ...group(file('/u1', 1), file('/u2', 2)), wasted_space: 77 };
    const left = withoutDeleted([pair, triple, untouched], ['/p2', '/t1']);
    expect(left.map((g) => g.files.map((f) => f.path))).toEqual([['/t2', '/t3'], ['/u1', '/u2']]);
    expect(left.map((g) => g.wasted_space)).toEqual([20, 77]);
  });
});

describe('folder chips', () => {
  it.each([
    { name: 'the whole Mac replaces other folders', list: ['/a', '/b'], path: '/', toggled: ['/'] },
    { name: 'a folder replaces the whole Mac', list: ['/'], path: '~/Downloads', toggled: ['~/Downloads'] },
    { name: 'a selected folder is removed', list: ['/a', '/b'], path: '/a', toggled: ['/b'] },
    { name: 'the last folder may go', list: ['/'], path: '/', toggled: [] },
  ])('$name', ({ list, path, toggled }) => {
    expect(toggleScanRoot(list, path)).toEqual(toggled);
  });

  it('adding a folder already chosen changes nothing', () => {
    expect(addScanRoot(['/a'], '/a')).toEqual(['/a']);
  });
});

it('keys name groups by threshold and original', () => {
  const [g] = nameGroups([{ original: file('/r.pdf', 1), duplicates: [file('/r copy.pdf', 2)], similarity: 100, wasted_space: 100 }], 80);
  expect(g.key).toBe('name:80:/r.pdf');
  expect(g.uniformSize).toBeNull();
});
