// Keyed texts in twelve languages with English as the fallback. A key names a path through the
// language's tree (`common.cancel`, `backend.code.refuseLastCopy`); plural texts are stored per
// CLDR category as `key_one`, `key_few`, ... and chosen by the platform's plural rules.
//
// English is in the page from the start: it is every other language's fallback. Each other
// table is a script of its own, loaded when its language is first chosen, so a page starts with
// one or two tables instead of all twelve (about 2 MB of script).

import { signal } from '@preact/signals';
import { en } from './en';
import { readStored, safeLocalStorage, writeStored } from '../storage';

export const supportedLanguages = [
  { code: 'en', label: 'English' },
  { code: 'de', label: 'Deutsch' },
  { code: 'fr', label: 'Français' },
  { code: 'es', label: 'Español' },
  { code: 'ja', label: '日本語' },
  { code: 'zh', label: '简体中文' },
  { code: 'pt', label: 'Português (Brasil)' },
  { code: 'ko', label: '한국어' },
  { code: 'it', label: 'Italiano' },
  { code: 'hi', label: 'हिन्दी' },
  { code: 'ru', label: 'Русский' },
  { code: 'ar', label: 'العربية' },
] as const;

export type Language = (typeof supportedLanguages)[number]['code'];
export const rtlLanguages: ReadonlySet<string> = new Set(['ar']);
export const LANGUAGE_KEY = 'jvq.lang';

export interface TextTree {
  [key: string]: string | TextTree;
}
export type TextResources = Partial<Record<Language, TextTree>>;
export type TextParams = Record<string, unknown>;

const laterTables: Record<Exclude<Language, 'en'>, () => Promise<TextTree>> = {
  de: () => import('./de').then((m) => m.de),
  fr: () => import('./fr').then((m) => m.fr),
  es: () => import('./es').then((m) => m.es),
  ja: () => import('./ja').then((m) => m.ja),
  zh: () => import('./zh').then((m) => m.zh),
  pt: () => import('./pt').then((m) => m.pt),
  ko: () => import('./ko').then((m) => m.ko),
  it: () => import('./it').then((m) => m.it),
  hi: () => import('./hi').then((m) => m.hi),
  ru: () => import('./ru').then((m) => m.ru),
  ar: () => import('./ar').then((m) => m.ar),
};

// The tables loaded so far; a language without its table here shows English.
export const textResources: TextResources = { en };
const loading = new Map<Language, Promise<void>>();

// Resolves once the language's table is in `textResources`; each table is fetched once.
export function loadLanguageTable(code: Language): Promise<void> {
  if (code === 'en' || textResources[code]) return Promise.resolve();
  let pending = loading.get(code);
  if (!pending) {
    pending = laterTables[code]().then(
      (table) => void (textResources[code] = table),
      (failure: unknown) => {
        loading.delete(code); // the next choice of the language tries again
        throw failure;
      },
    );
    loading.set(code, pending);
  }
  return pending;
}

export function isSupportedLanguage(code: unknown): code is Language {
  return typeof code === 'string' && supportedLanguages.some((l) => l.code === code);
}

function textAt(tree: TextTree | undefined, key: string): string | undefined {
  let node: string | TextTree | undefined = tree;
  for (const part of key.split('.')) {
    if (node === undefined || typeof node === 'string') return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

const pluralRulesCache = new Map<string, Intl.PluralRules>();

export function pluralCategory(language: string, count: number): Intl.LDMLPluralRule {
  let rules = pluralRulesCache.get(language);
  if (!rules) pluralRulesCache.set(language, (rules = new Intl.PluralRules(language)));
  return rules.select(count);
}

// The template for a key before its placeholders are filled: the current language, then
// English, then the caller's default. With a `count` parameter the key carries the plural
// category of the count under each language's own rules.
export function lookupTemplate(
  resources: TextResources,
  language: string,
  key: string,
  defaultText: string,
  params?: TextParams,
): string {
  const count = params?.count;
  if (typeof count === 'number' || (typeof count === 'string' && count.trim() !== '' && !isNaN(Number(count)))) {
    const n = Number(count);
    return (
      textAt(resources[language as Language], `${key}_${pluralCategory(language, n)}`) ??
      textAt(resources.en, `${key}_${pluralCategory('en', n)}`) ??
      defaultText
    );
  }
  return textAt(resources[language as Language], key) ?? textAt(resources.en, key) ?? defaultText;
}

const placeholder = /\{\{([\w.-]+)\}\}/g;

// Fills every "{{name}}" in one pass, so a value that itself contains "{{x}}" stays literal.
// A placeholder without a parameter is left as written.
export function fillPlaceholders(template: string, params?: TextParams): string {
  if (!params) return template;
  return template.replace(placeholder, (whole, name: string) =>
    Object.hasOwn(params, name) && params[name] !== undefined && params[name] !== null ? String(params[name]) : whole,
  );
}

// The page's language. Components that read it while rendering re-render when it changes.
export const currentLanguage = signal<Language>('en');

export function t(key: string, defaultText: string, params?: TextParams): string {
  return fillPlaceholders(lookupTemplate(textResources, currentLanguage.value, key, defaultText, params), params);
}

export function initialLanguage(storage: Storage | null, browserLanguage: string | undefined): Language {
  const stored = readStored(storage, LANGUAGE_KEY);
  if (isSupportedLanguage(stored)) return stored;
  const browser = (browserLanguage || 'en').slice(0, 2).toLowerCase();
  return isSupportedLanguage(browser) ? browser : 'en';
}

export function applyDocumentLanguage(code: string): void {
  if (typeof document === 'undefined') return;
  const root = document.documentElement;
  root.setAttribute('lang', code);
  root.setAttribute('dir', rtlLanguages.has(code) ? 'rtl' : 'ltr');
}

// The latest language asked for: a table that arrives after a later choice is kept, not shown.
let requested: Language = 'en';

// Shows `code` once its table is loaded, so the page never flashes English on the way. A table
// that cannot be loaded leaves the language in place with English texts, and says so.
async function showLanguage(code: Language, remember: boolean): Promise<void> {
  requested = code;
  try {
    await loadLanguageTable(code);
  } catch (failure) {
    console.error(`The ${code} texts could not be loaded; English is shown instead.`, failure);
  }
  if (requested !== code) return;
  currentLanguage.value = code;
  applyDocumentLanguage(code);
  if (remember) writeStored(safeLocalStorage(), LANGUAGE_KEY, code);
}

export function setLanguage(code: string): Promise<void> {
  return isSupportedLanguage(code) ? showLanguage(code, true) : Promise.resolve();
}

// Runs once when the shared module loads, in either page; the page renders once it resolves.
export function startLanguage(): Promise<void> {
  return showLanguage(initialLanguage(safeLocalStorage(), typeof navigator === 'undefined' ? undefined : navigator.language), false);
}
