import { describe, expect, it } from 'vitest';
import { check, collectCalls, flatten } from '../../../scripts/texts.mjs';
import { en } from './en';
import { loadLanguageTable, supportedLanguages, textResources, type Language } from './i18n';

// Languages whose table is still being written: each must stay out of `textResources` until
// it is complete, and then leave this list, so every language ends up under the checks below.
const notYetTranslated: ReadonlySet<Language> = new Set<Language>([]);

const pluralSuffix = /_(zero|one|two|few|many|other)$/;
const placeholdersOf = (text: string) => [...new Set(text.match(/\{\{[\w.-]+\}\}/g) ?? [])].sort();
const tagsOf = (text: string) => (text.match(/<\/?[a-z0-9]+>/gi) ?? []).sort();

const english = flatten(en);

// The page loads each table when its language is chosen; the checks read them all.
await Promise.all(supportedLanguages.map((l) => loadLanguageTable(l.code)));

// English's counted texts: the bases that carry both a one and an other form. A key such as
// `insights.disk_other` without a `disk_one` is a plain key that happens to end in a category.
const pluralBases = new Set(
  [...english.keys()].filter((k) => k.endsWith('_one') && english.has(`${k.slice(0, -4)}_other`)).map((k) => k.slice(0, -4)),
);

// Plain keys as they are; counted texts by their base, with the categories carried.
function shape(texts: Map<string, string>) {
  const plain = new Set<string>();
  const plural = new Map<string, Set<string>>();
  for (const key of texts.keys()) {
    const m = pluralSuffix.exec(key);
    const base = m ? key.slice(0, m.index) : '';
    if (!m || !pluralBases.has(base)) plain.add(key);
    else {
      if (!plural.has(base)) plural.set(base, new Set());
      plural.get(base)!.add(m[1]);
    }
  }
  return { plain, plural };
}

describe('the English table', () => {
  const result = check(collectCalls(), en);

  it('carries every key the sources use, with the English text written beside the call', () => {
    expect([...result.missing].map(([key, call]) => `${key} (${call.where})`)).toEqual([]);
    expect(result.differs.map(({ call, english }) => `${call.key}: "${call.text}" in ${call.where}, "${english}" in en.ts`)).toEqual([]);
    expect([...result.plainCounted.keys()], 'plain keys of counted calls').toEqual([]);
    expect(result.twoTexts.map(({ first, second }) => `${first.key}: ${first.where} and ${second.where}`)).toEqual([]);
  });
});

describe.each(supportedLanguages.filter((l) => l.code !== 'en').map((l) => l.code))('%s', (code) => {
  if (notYetTranslated.has(code)) {
    it('is not offered as a table before it is complete', () => {
      expect(textResources[code]).toBeUndefined();
    });
    return;
  }

  const tree = textResources[code];
  const texts = tree ? flatten(tree) : new Map<string, string>();
  const required = new Set<string>(new Intl.PluralRules(code).resolvedOptions().pluralCategories);
  // English's own forms may stay too (a language without "one" can still carry it).
  const allowed = new Set([...required, 'one', 'other']);

  it('is registered', () => {
    expect(tree).toBeDefined();
  });

  it('carries exactly the keys of English, each counted text in every form its rules need', () => {
    const ours = shape(texts);
    const theirs = shape(english);
    expect([...theirs.plain].filter((k) => !ours.plain.has(k)), 'missing').toEqual([]);
    expect([...ours.plain].filter((k) => !theirs.plain.has(k)), 'extra').toEqual([]);
    const formFaults: string[] = [];
    for (const base of ours.plural.keys()) if (!theirs.plural.has(base)) formFaults.push(`${base}: not an English plural`);
    for (const base of theirs.plural.keys()) {
      const forms = ours.plural.get(base) ?? new Set();
      for (const category of required) if (!forms.has(category)) formFaults.push(`${base}_${category} missing`);
      for (const category of forms) if (!allowed.has(category)) formFaults.push(`${base}_${category} extra`);
    }
    expect(formFaults).toEqual([]);
  });

  it('keeps the placeholders and inline tags of English, and leaves no text empty', () => {
    const faults: string[] = [];
    for (const [key, text] of texts) {
      const m = pluralSuffix.exec(key);
      const counted = m && pluralBases.has(key.slice(0, m.index));
      const base = m ? key.slice(0, m.index) : key;
      const reference = english.get(key) ?? (counted ? english.get(`${base}_other`) : undefined);
      if (reference === undefined) continue;
      const wanted = placeholdersOf(reference);
      // Forms for one, two or zero may spell the number out instead of showing {{count}}.
      const got = placeholdersOf(text);
      const spelledOut = counted && m[1] !== 'other' && m[1] !== 'many' && m[1] !== 'few';
      const comparable = spelledOut && !got.includes('{{count}}') ? wanted.filter((p) => p !== '{{count}}') : wanted;
      if (got.join() !== comparable.join()) faults.push(`${key}: placeholders ${got.join(' ')} instead of ${wanted.join(' ')}`);
      if (tagsOf(text).join() !== tagsOf(reference).join()) faults.push(`${key}: tags ${tagsOf(text).join(' ')} instead of ${tagsOf(reference).join(' ')}`);
      if (text.trim() === '' && reference.trim() !== '') faults.push(`${key}: empty`);
    }
    expect(faults).toEqual([]);
  });
});
