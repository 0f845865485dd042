import { describe, expect, it } from 'vitest';
import { flatten } from '../../../scripts/texts.mjs';
import { en } from './en';

// English texts that are written with straight apostrophes and quotes, as they stand in these
// views' own texts; the other languages keep their own typography. The parity test holds the
// views' default texts to this table, so a curly ’ typed back into a view fails here too.
const english = flatten(en);

describe('English typography', () => {
  it.each([
    ['ai.incomplete', "Download didn't finish"],
    ['ai.incompleteTip', "Some of this model's files are missing, so it won't run. It only takes space."],
    ['insights.couldntMeasureDisk', "Couldn't measure disk: {{error}}"],
    ['insights.notExactTitle', "Some matches weren't exact"],
    ['duplicates.protectGit', "Don't delete git-tracked items"],
    ['duplicates.protectGitAria', "Don't delete git-tracked items"],
    ['duplicates.protectGitTip', "Git-tracked copies can't be selected for deletion — removing them would break the repository's working tree"],
    ['duplicates.gitLockedTip', 'Protected: git-tracked items can\'t be deleted (toggle off "Don\'t delete git-tracked items" to allow)'],
    ['duplicates.previewLabel', "What we'll look for"],
    ['junk.previewLabel', "What we'll look for"],
    ['devjunk.previewLabel', "What we'll look for"],
    ['large.previewLabel', "What we'll look for"],
    ['large.ignoredDesc', "Big folders that a project's .gitignore keeps out of git, like run outputs, logs and generated data."],
    ['largest.previewLabel', "What you'll see"],
    ['applejunk.subtitle', "Clear Mail's saved attachment copies and regenerable Photos caches — all recoverable in the Trash."],
    ['applejunk.heroBody', "Scan to find Mail's saved attachment copies and regenerable Photos thumbnails and render caches you can safely reclaim."],
    ['applejunk.previewLabel', "WHAT WE'LL LOOK FOR"],
    ['chatattach.previewLabel', "WHAT WE'LL LOOK FOR"],
  ])('%s', (key, text) => {
    expect(english.get(key)).toBe(text);
  });

  it("keeps Mail's attachment note straight", () => {
    expect(english.get('applejunk.mailSafety')).toMatch(/^These are copies Mail saves .* Removing them doesn't delete any email — /);
    expect(english.get('applejunk.mailSafety')).not.toMatch(/[’“”]/);
  });
});
