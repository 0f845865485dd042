// Keyed texts in twelve languages with English as the fallback. A key names a path through the
// language's tree (`common.cancel`, `backend.code.refuseLastCopy`); plural texts are stored per
// CLDR category as `key_one`, `key_few`, ... and chosen by the platform's plural rules.

import { signal } from '@preact/signals';
import { en } from './en';
import { de } from './de';
import { fr } from './fr';
import { es } from './es';
import { ja } from './ja';
import { zh } from './zh';
import { pt } from './pt';
import { ko } from './ko';
import { hi } from './hi';
import { ar } from './ar';
import { ru } from './ru';
import { it } from './it';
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

// A language is offered here only once its table is complete; one without a table shows English.
export const textResources: TextResources = { en, de, fr, es, ja, zh, pt, ko, hi, ar, ru, it };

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

export function setLanguage(code: string): void {
  if (!isSupportedLanguage(code)) return;
  currentLanguage.value = code;
  applyDocumentLanguage(code);
  writeStored(safeLocalStorage(), LANGUAGE_KEY, code);
}

// Runs once when the shared module loads, in either page.
export function startLanguage(): void {
  const code = initialLanguage(safeLocalStorage(), typeof navigator === 'undefined' ? undefined : navigator.language);
  currentLanguage.value = code;
  applyDocumentLanguage(code);
}
