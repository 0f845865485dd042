// Shared formatters. Numbers always use Latin digits whatever the language, and inside a
// right-to-left page sizes and percentages are isolated so they read left to right.

import { currentLanguage, t } from '../i18n/i18n';

const numberFormatCache = new Map<string, Intl.NumberFormat>();

function numberFormat(language: string, decimals: number, style: 'decimal' | 'percent'): Intl.NumberFormat {
  const cacheKey = `${language}|${decimals}|${style}`;
  let format = numberFormatCache.get(cacheKey);
  if (!format) {
    const locale = Intl.NumberFormat.supportedLocalesOf([language]).length > 0 ? language : 'en';
    format = new Intl.NumberFormat(locale, {
      style,
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
      numberingSystem: 'latn',
    });
    numberFormatCache.set(cacheKey, format);
  }
  return format;
}

export function isolateForRtl(text: string): string {
  if (typeof document === 'undefined' || document.documentElement.dir !== 'rtl') return text;
  return `\u2066${text}\u2069`;
}

export const formatNumber = (value: number, decimals = 0): string =>
  numberFormat(currentLanguage.value, decimals, 'decimal').format(value);

export const formatPercent = (value: number, decimals = 1): string =>
  isolateForRtl(numberFormat(currentLanguage.value, decimals, 'percent').format(value / 100));

function scaled(bytes: number, step: number, units: readonly string[]): string {
  let value = bytes / step;
  let unit = 0;
  while (value >= step && unit < units.length - 1) {
    value /= step;
    unit += 1;
  }
  const decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return `${formatNumber(value, decimals)} ${units[unit]}`;
}

export function formatBytes(bytes: number): string {
  if (bytes < 1000) return isolateForRtl(`${Math.round(bytes)} B`);
  return isolateForRtl(scaled(bytes, 1000, ['KB', 'MB', 'GB', 'TB', 'PB']));
}

export function formatBytesBinary(bytes: number): string {
  if (bytes < 1024) return isolateForRtl(`${bytes} B`);
  return isolateForRtl(scaled(bytes, 1024, ['KiB', 'MiB', 'GiB', 'TiB', 'PiB']));
}

export function formatDuration(milliseconds: number): string {
  const seconds = Math.max(0, Math.round(milliseconds / 1000));
  if (seconds >= 60) return `${Math.floor(seconds / 60)}m ${seconds % 60}s`;
  return `${seconds}s`;
}

const isMissing = (value: unknown): boolean => value === null || value === undefined || Number.isNaN(value);

function dateText(unixSeconds: number): string {
  const language = currentLanguage.value;
  const locale = Intl.DateTimeFormat.supportedLocalesOf([language]).length > 0 ? language : 'en';
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', numberingSystem: 'latn' }).format(
    new Date(unixSeconds * 1000),
  );
}

export const formatDate = (unixSeconds: number | null | undefined): string =>
  isMissing(unixSeconds) ? '—' : dateText(unixSeconds as number);

export const formatDateOrUnknown = (unixSeconds: number | null | undefined): string =>
  isMissing(unixSeconds) ? t('format.unknown', 'Unknown') : dateText(unixSeconds as number);

const bundleEnding = /\.(app|framework|bundle|xpc|plugin)$/i;
const bundleInternalFolders = new Set([
  'contents', 'versions', 'current', 'macos', 'resources', 'frameworks', 'helpers', 'plugins',
  'sharedsupport', 'library', '_codesignature', 'codesignature', 'xpcservices', 'modules', 'support files',
]);

// The name a person knows an item by: bundles without their ending, and the folders inside a
// bundle by the bundle's own name.
export function displayName(name: string, path: string): string {
  if (path === '/') return 'Root';
  if (bundleEnding.test(name)) return name.replace(bundleEnding, '');
  if (bundleInternalFolders.has(name.toLowerCase())) {
    const components = path.split('/').filter((c) => c !== '');
    const parent = components.length >= 2 ? components[components.length - 2] : '';
    if (bundleEnding.test(parent)) return parent.replace(bundleEnding, '');
  }
  return name;
}

export type FileCategory =
  | 'directory' | 'video' | 'audio' | 'image' | 'archive' | 'application' | 'cache' | 'document' | 'code' | 'other';

export const fileCategoryColors: Readonly<Record<FileCategory, string>> = {
  directory: '#6b7280', video: '#b5687a', audio: '#7f7ca8', image: '#c29b6b', archive: '#6fa480',
  application: '#5c7ea6', cache: '#9b7fb0', document: '#6f9bb0', code: '#b8a86a', other: '#8a8aa0',
};

export const fileCategoryLabels: Readonly<Record<FileCategory, string>> = {
  directory: 'Folder', video: 'Video', audio: 'Audio', image: 'Image', archive: 'Archive',
  application: 'Application', cache: 'Cache / Log', document: 'Document', code: 'Code', other: 'Other',
};
