import { describe, expect, it } from 'vitest';
import { navGroups, panesToRender, visit } from './navigation';

describe('view registry', () => {
  it('has unique ids in eight groups', () => {
    const ids = navGroups.flatMap((g) => g.entries.map((e) => e.id));
    expect(new Set(ids).size).toBe(ids.length);
    expect(navGroups.map((g) => g.heading)).toEqual(['Overview', 'Clean Up', 'Apps', 'Explore', 'Personal Data', 'Developer', 'Advanced', 'More']);
  });
});

describe('panes', () => {
  it('keeps visited panes in first-visit order and drops the monitor while hidden', () => {
    const visited = visit(visit(visit(['junk'], 'monitor'), 'history'), 'junk');
    expect(visited).toEqual(['junk', 'monitor', 'history']);
    expect(panesToRender(visited, 'history')).toEqual(['junk', 'history']);
    expect(panesToRender(visited, 'monitor')).toEqual(['junk', 'monitor', 'history']);
  });
});
