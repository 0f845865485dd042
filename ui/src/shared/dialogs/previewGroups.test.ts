import { describe, expect, it } from 'vitest';
import { groupPaths, normalisePreview, touchesRepository } from './previewGroups';

describe('Trash preview groups', () => {
  it('puts each path in its first matching group, groups in the order of their first path', () => {
    expect(groupPaths(['/h/x.bin', '/h/Library/Logs/a.log', '/h/Library/Caches/c', '/h/p/.git/node_modules', '/h/Library/Caches/d', '/h/p/node_modules/x'])).toEqual([
      { id: 'other', paths: ['/h/x.bin'] },
      { id: 'logs', paths: ['/h/Library/Logs/a.log'] },
      { id: 'caches', paths: ['/h/Library/Caches/c', '/h/Library/Caches/d'] },
      { id: 'repository', paths: ['/h/p/.git/node_modules'] },
      { id: 'dependencies', paths: ['/h/p/node_modules/x'] },
    ]);
  });

  it('warns when a path lies in a repository or dependency folder', () => {
    expect(touchesRepository(['/h/Library/Caches/a'])).toBe(false);
    expect(touchesRepository(['/h/p/node_modules/left-pad'])).toBe(true);
  });

  it.each([
    ['null', null],
    ['wrong types', { paths: 'x', total_bytes: '9', warnings: [1] }],
  ])('reads %s as an empty preview', (_name, value) => {
    expect(normalisePreview(value)).toEqual({ paths: [], total_bytes: 0, warnings: [] });
  });
});
