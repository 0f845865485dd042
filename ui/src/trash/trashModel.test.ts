import { describe, expect, it } from 'vitest';
import { emptyTrashFailure, pruneSelection, readListing, shownTrashItems } from './trashModel';

const listing = readListing({
  total_size: 30, item_count: 3,
  items: [
    { name: 'b.txt', path: '/t/b.txt', size: 10, is_dir: false, modified: 5 },
    { name: 'A', path: '/t/A', size: 20, is_dir: true, modified: null },
    { name: 'c.log', path: '/t/c.log', size: 0, is_dir: false, modified: 9 },
  ],
});

describe('Trash listing', () => {
  it('drops selected paths that are no longer listed', () => {
    expect([...pruneSelection(new Set(['/t/A', '/t/gone']), listing)]).toEqual(['/t/A']);
  });

  it.each([
    ['name', 'asc', ['A', 'b.txt', 'c.log']],
    ['deleted', 'desc', ['c.log', 'b.txt', 'A']],
    ['type', 'asc', ['b.txt', 'c.log', 'A']],
  ] as const)('sorts by %s', (field, direction, names) => {
    expect(shownTrashItems(listing.items, '', field, direction).map((i) => i.name)).toEqual(names);
  });

  it('filters on name and path', () => {
    expect(shownTrashItems(listing.items, ' LOG ', 'name', 'asc').map((i) => i.name)).toEqual(['c.log']);
  });

  it.each([
    ['freed bytes', { bytes_reclaimed: { Ok: 5 } }, null],
    ['a refusal', { bytes_reclaimed: { Err: 'Finder could not empty the Trash' } }, 'Finder could not empty the Trash'],
    ['no reply', null, null],
  ])('reads an empty_trash reply with %s', (_name, reply, failure) => {
    expect(emptyTrashFailure(reply)).toBe(failure);
  });
});
