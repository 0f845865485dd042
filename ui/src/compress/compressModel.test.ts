import { describe, expect, it } from 'vitest';
import { addRecords, levelFromStored, savedPercent, workList, type MediaRecord } from './compressModel';

const record = (name: string, kind: MediaRecord['kind'] = 'image'): MediaRecord => ({ path: `/p/${name}`, name, size: 100, kind });

describe('compress model', () => {
  it('lists a file once, re-checks it and never checks an unsupported one', () => {
    const first = addRecords([], new Set(), [record('a.jpg'), record('notes.txt', 'unsupported')]);
    const unchecked = new Set<string>();
    const again = addRecords(first.records, unchecked, [record('a.jpg')]);
    expect(again.records.map((r) => r.name)).toEqual(['a.jpg', 'notes.txt']);
    expect([...again.checked]).toEqual(['/p/a.jpg']);
  });

  it('a second run skips files already done and retries the others', () => {
    const records = [record('a.jpg'), record('b.png'), record('c.mov', 'video')];
    const checked = new Set(records.map((r) => r.path));
    const results = {
      '/p/a.jpg': { source: '/p/a.jpg', output: '/p/a (compressed).jpg', original_size: 100, new_size: 40, outcome: 'done' as const },
      '/p/b.png': { source: '/p/b.png', output: null, original_size: 100, new_size: 0, outcome: 'not_smaller' as const },
    };
    expect(workList(records, checked, results).map((r) => r.name)).toEqual(['b.png', 'c.mov']);
    expect(savedPercent(results['/p/a.jpg'])).toBe(60);
  });

  it('an unknown stored level reads as balanced', () => {
    expect(levelFromStored('smallest')).toBe('smallest');
    expect(levelFromStored('tiny')).toBe('balanced');
    expect(levelFromStored(null)).toBe('balanced');
  });
});
