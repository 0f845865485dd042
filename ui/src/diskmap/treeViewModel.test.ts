import { describe, expect, it } from 'vitest';
import { createFolderCounter, csvFileName, extensionBreakdown, extensionOf, selectedSize, treeViewCsv } from './treeViewModel';
import { CHILDREN_PAGE, flattenRows, type RowState } from './treeRows';
import { dir, file } from './testTrees';

const tree = dir('/s', [
  dir('/s/docs', [file('/s/docs/a.PDF', 300, { category: 'document' }), file('/s/docs/b.pdf', 100, { category: 'document' }), dir('/s/docs/empty', [])]),
  file('/s/.bashrc', 50),
  file('/s/say "hi".txt', 20, { modified: null }),
]);

describe('counts and the file-type breakdown', () => {
  it('counts files and folders below a folder, and its own items', () => {
    const counts = createFolderCounter();
    expect(counts(tree)).toEqual({ files: 4, folders: 2, items: 3 });
    expect(counts(tree.children![0])).toEqual({ files: 2, folders: 1, items: 3 });
  });

  it('groups files by lower-cased extension, largest first; a leading or trailing dot is none', () => {
    expect(['a.PDF', '.bashrc', 'notes.', 'archive.tar.gz', 'README'].map(extensionOf)).toEqual(['.pdf', '(no extension)', '(no extension)', '.gz', '(no extension)']);
    const { rows, total } = extensionBreakdown(tree);
    expect(total).toBe(470);
    expect(rows.map((r) => [r.ext, r.files, r.size, r.category])).toEqual([
      ['.pdf', 2, 400, 'document'],
      ['(no extension)', 1, 50, 'other'],
      ['.txt', 1, 20, 'other'],
    ]);
  });
});

describe('selectedSize', () => {
  it('counts a selected folder once, whatever is selected inside it', () => {
    expect(selectedSize(tree, new Set(['/s/docs', '/s/docs/a.PDF']))).toBe(400);
    expect(selectedSize(tree, new Set(['/s/docs/a.PDF', '/s/.bashrc']))).toBe(350);
  });
});

describe('treeViewCsv', () => {
  it('writes the whole tree depth-first, largest first, then the file types, quoting text fields', () => {
    const lines = treeViewCsv(tree).split('\n');
    expect(lines.slice(0, 2)).toEqual(['Tree', 'Name,Path,Percent,Size (bytes),Allocated (bytes),Items,Files,Folders,Modified']);
    expect(lines[2]).toMatch(/^"s","\/s",100\.0,470,470,3,4,2,".+"$/);
    expect(lines[3]).toMatch(/^"  docs","\/s\/docs",85\.1,400,400,3,2,1,/);
    expect(lines[4]).toMatch(/^"    a\.PDF","\/s\/docs\/a\.PDF",63\.8,300,300,,,,/);
    expect(lines).toContain('"  say ""hi"".txt","/s/say ""hi"".txt",4.3,20,20,,,,');
    const types = lines.indexOf('File Types');
    expect(lines[types - 1]).toBe('');
    expect(lines.slice(types + 1)).toEqual(['Extension,Files,Size (bytes),Percent', '".pdf",2,400,85.11', '"(no extension)",1,50,10.64', '".txt",1,20,4.26']);
  });

  it('writes each byte of a name that is not text as \\xNN, so the file holds text only', () => {
    const csv = treeViewCsv(dir('/s', [file('/s/caf\u0000E9.T\u0000FF', 10)]));
    expect(csv.split('\n')[3]).toMatch(/^" {2}caf\\xE9\.T\\xFF","\/s\/caf\\xE9\.T\\xFF",100\.0,10,10,,,,"/);
    expect(csv).toContain('".t\\xFF",1,10,100.00');
    expect(csv).not.toContain('\u0000');
    expect(csvFileName('caf\u0000E9')).toBe('caf_-treeview.csv');
  });

  it('suggests a file name with underscores for anything but letters, digits, "_", "." and "-"', () => {
    expect(csvFileName('My Files/2024 (old)')).toBe('My_Files_2024_old_-treeview.csv');
    expect(csvFileName('Überblick.v2')).toBe('Überblick.v2-treeview.csv');
    expect(csvFileName('')).toBe('scan-treeview.csv');
  });
});

describe('flattenRows', () => {
  const state = (over: Partial<RowState> = {}): RowState => ({ expanded: new Map(), loaded: new Map(), loading: new Set(), shown: new Map(), selectedPath: null, ...over });
  const big = dir('/b', Array.from({ length: 130 }, (_, i) => file(`/b/f${i}`, 1000 - i)));
  const children = (rows: ReturnType<typeof flattenRows>) => rows.filter((r) => r.kind === 'node' && r.depth === 1).length;
  const more = (rows: ReturnType<typeof flattenRows>) => rows.find((r) => r.kind === 'more');

  it('shows 50 children at a time, then 50 more, then the rest', () => {
    const first = flattenRows(big, state());
    expect([children(first), more(first)]).toMatchObject([CHILDREN_PAGE, { remaining: 80 }]);
    const second = flattenRows(big, state({ shown: new Map([['/b', 100]]) }));
    expect([children(second), more(second)]).toMatchObject([100, { remaining: 30 }]);
    expect(children(flattenRows(big, state({ shown: new Map([['/b', Infinity]]) })))).toBe(130);
  });

  it('offers every folder that came without children for opening, with a loading row while it is fetched', () => {
    const shallow = dir('/r', [dir('/r/a', []), dir('/r/b', null)]);
    const rows = flattenRows(shallow, state({ loading: new Set(['/r/a']), expanded: new Map([['/r/a', true]]) }));
    expect(rows.map((r) => (r.kind === 'node' ? `${r.node.path}:${r.expandable}` : r.kind))).toEqual(['/r:true', '/r/a:true', 'loading', '/r/b:true']);
    const loaded = flattenRows(shallow, state({ loaded: new Map([['/r/a', dir('/r/a', [file('/r/a/x', 5)])]]), expanded: new Map([['/r/a', true]]) }));
    expect(loaded.map((r) => r.kind === 'node' && r.node.path)).toEqual(['/r', '/r/a', '/r/a/x', '/r/b']);
  });

  it('opens the way to the selected item', () => {
    const rows = flattenRows(tree, state({ selectedPath: '/s/docs/b.pdf' }));
    expect(rows.some((r) => r.kind === 'node' && r.node.path === '/s/docs/b.pdf')).toBe(true);
  });
});
