import { afterEach, describe, expect, it } from 'vitest';
import { fillPlaceholders, initialLanguage, lookupTemplate, setLanguage, currentLanguage, t, textResources, type TextResources } from './i18n';

// Hand-made tables with every plural form each language's rules ask for.
const resources: TextResources = {
  en: { g: { files_one: '{{count}} file', files_other: '{{count}} files', only: 'English only', hello: 'Hello' } },
  ru: { g: { files_one: '{{count}} файл', files_few: '{{count}} файла', files_many: '{{count}} файлов', files_other: '{{count}} файла*', hello: 'Привет' } },
  ar: { g: { files_zero: 'zero', files_one: 'one', files_two: 'two', files_few: 'few', files_many: 'many', files_other: 'other' } },
  ja: { g: { files_other: '{{count}} 件', files_one: 'never used' } },
  de: { g: {} },
};

describe('lookup', () => {
  it.each([
    { name: 'ru 1 is one', lang: 'ru', count: 1, text: '{{count}} файл' },
    { name: 'ru 2 is few', lang: 'ru', count: 2, text: '{{count}} файла' },
    { name: 'ru 5 is many', lang: 'ru', count: 5, text: '{{count}} файлов' },
    { name: 'ru 21 is one', lang: 'ru', count: 21, text: '{{count}} файл' },
    { name: 'ar 0 is zero', lang: 'ar', count: 0, text: 'zero' },
    { name: 'ar 2 is two', lang: 'ar', count: 2, text: 'two' },
    { name: 'ar 3 is few', lang: 'ar', count: 3, text: 'few' },
    { name: 'ar 11 is many', lang: 'ar', count: 11, text: 'many' },
    { name: 'ja 1 is other', lang: 'ja', count: 1, text: '{{count}} 件' },
    { name: 'missing plural falls back to English by its own category', lang: 'de', count: 1, text: '{{count}} file' },
    { name: 'a count given as text still picks a form', lang: 'en', count: '3', text: '{{count}} files' },
  ])('$name', ({ lang, count, text }) => {
    expect(lookupTemplate(resources, lang, 'g.files', 'default', { count })).toBe(text);
  });

  it.each([
    { name: 'own language', lang: 'ru', key: 'g.hello', text: 'Привет' },
    { name: 'English when the language lacks it', lang: 'ru', key: 'g.only', text: 'English only' },
    { name: 'the default when no language has it', lang: 'ru', key: 'g.nowhere', text: 'default' },
    { name: 'a group is not a text', lang: 'en', key: 'g', text: 'default' },
    { name: 'a path through a text is not a text', lang: 'en', key: 'g.hello.x', text: 'default' },
  ])('falls back: $name', ({ lang, key, text }) => {
    expect(lookupTemplate(resources, lang, key, 'default')).toBe(text);
  });
});

describe('fillPlaceholders', () => {
  it('fills in one pass, so values are never read as placeholders or markup', () => {
    expect(fillPlaceholders('{{a}} and {{b}}', { a: '{{b}}', b: '<b>x</b>' })).toBe('{{b}} and <b>x</b>');
  });
  it('leaves a placeholder without a value as written and writes numbers as text', () => {
    expect(fillPlaceholders('{{count}} of {{total}}', { count: 0 })).toBe('0 of {{total}}');
  });
});

describe('language choice', () => {
  const storageWith = (value: string | null, throws = false): Storage =>
    ({ getItem: () => { if (throws) throw new Error('denied'); return value; } }) as unknown as Storage;

  it.each([
    { name: 'stored code wins', stored: 'ko', browser: 'de-DE', lang: 'ko' },
    { name: 'Brazilian Portuguese browser', stored: null, browser: 'pt-BR', lang: 'pt' },
    { name: 'traditional Chinese browser', stored: null, browser: 'zh-TW', lang: 'zh' },
    { name: 'Swedish browser', stored: null, browser: 'sv', lang: 'en' },
    { name: 'unknown stored code falls to the browser', stored: 'xx', browser: 'FR', lang: 'fr' },
    { name: 'no browser language', stored: null, browser: undefined, lang: 'en' },
  ])('$name', ({ stored, browser, lang }) => {
    expect(initialLanguage(storageWith(stored), browser)).toBe(lang);
  });

  it('reads unreadable storage as nothing stored', () => {
    expect(initialLanguage(storageWith('de', true), 'it')).toBe('it');
  });
});

describe('setLanguage', () => {
  afterEach(async () => {
    await setLanguage('en');
    localStorage.clear();
  });

  it('switches direction with the language and remembers the choice', async () => {
    await setLanguage('ar');
    expect(document.documentElement.getAttribute('dir')).toBe('rtl');
    expect(document.documentElement.getAttribute('lang')).toBe('ar');
    await setLanguage('de');
    expect(document.documentElement.getAttribute('dir')).toBe('ltr');
    expect(localStorage.getItem('jvq.lang')).toBe('de');
  });

  it('ignores codes outside the twelve', async () => {
    await setLanguage('de');
    await setLanguage('sv');
    expect(currentLanguage.value).toBe('de');
    expect(localStorage.getItem('jvq.lang')).toBe('de');
  });

  it('loads a table only when its language is chosen, and shows it only once it is in', async () => {
    expect(textResources.ja).toBeUndefined();
    const chosen = setLanguage('ja');
    expect(currentLanguage.value).toBe('en');
    expect(t('common.cancel', 'Cancel')).toBe('Cancel');
    await chosen;
    expect(currentLanguage.value).toBe('ja');
    expect(t('common.cancel', 'Cancel')).toBe('キャンセル');
  });

  it('keeps the latest choice when an earlier table arrives after it', async () => {
    const slow = setLanguage('ko');
    await setLanguage('en');
    await slow;
    expect(currentLanguage.value).toBe('en');
    expect(localStorage.getItem('jvq.lang')).toBe('en');
  });
});
