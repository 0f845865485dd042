import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { currentLanguage, textResources } from '../i18n/i18n';
import { decodeCodedSegments, translateBackendMessage, translateProgressLabel } from './translate';
import { templatePattern } from './backendErrors';

const coded = (json: unknown) => `\u001eBL${JSON.stringify(json)}\u001f`;

// A second language with its own texts, so the tests see which key a message reached.
beforeEach(() => {
  textResources.de = {
    backend: {
      openFinder: 'Finder: {{p}}',
      openGeneric: 'Öffnen: {{p}}',
      taskError: 'Interner Fehler: {{p}}',
      trashWarn_one: '{{count}} Objekt endgültig löschen',
      trashWarn_other: '{{count}} Objekte endgültig löschen',
      brewFail: 'Paket «{{p}}», Grund «{{q}}»',
      cachesClear_one: 'Eins geschützt ({{count}})',
      cachesClear_other: 'Mehrere geschützt ({{count}})',
      code: { refuseLastCopy: 'Letzte Kopie von {{path}}', cleanOther_other: '{{count}} nicht entfernt: {{detail}}' },
    },
  };
  currentLanguage.value = 'de';
});
afterEach(() => {
  delete textResources.de;
  currentLanguage.value = 'en';
});

describe('translateBackendMessage through the pattern table', () => {
  it.each([
    { name: 'specific row wins over the generic one', message: 'Failed to open Finder: busy', text: 'Finder: busy' },
    { name: 'generic row', message: 'Failed to open: /a', text: 'Öffnen: /a' },
    { name: 'task join error shown as internal error', message: 'Task join error: panicked', text: 'Interner Fehler: panicked' },
    { name: 'placeholder spans lines', message: 'Failed to open: a\nb', text: 'Öffnen: a\nb' },
    { name: 'trash warning for one item is singular', message: 'Permanently delete 1 item from Trash', text: '1 Objekt endgültig löschen' },
    { name: 'trash warning for three items is plural', message: 'Permanently delete 3 items from Trash', text: '3 Objekte endgültig löschen' },
    { name: 'homebrew package name stops at the first colon', message: "Homebrew couldn't update wget: Error: a: b", text: 'Paket «wget», Grund «Error: a: b»' },
    { name: 'parentheses and dots in the template are literal', message: 'Caches already clear; 2 protected macOS items left in place (safe to leave).', text: 'Mehrere geschützt (2)' },
    { name: 'the item(s) wording matches too', message: 'Caches already clear; 1 protected macOS item(s) left in place (safe to leave).', text: 'Eins geschützt (1)' },
    { name: 'a row missing in the language shows English', message: 'Unknown view: x', text: 'Unknown view: x' },
    { name: 'a sentinel matching no row stays', message: 'SCAN_CANCELLED', text: 'SCAN_CANCELLED' },
    { name: 'a longer message is not a whole match', message: 'Boot volume capacity is 0 today', text: 'Boot volume capacity is 0 today' },
  ])('$name', ({ message, text }) => {
    expect(translateBackendMessage(message)).toBe(text);
  });

  it('passes values that are not text unchanged', () => {
    const failure = { kind: 'not_allowed' };
    expect(translateBackendMessage(failure)).toBe(failure);
  });

  it('treats regular-expression characters in templates literally', () => {
    expect(templatePattern('a.b (c)? {{p}}').test('axb (c)? z')).toBe(false);
    expect(templatePattern('a.b (c)? {{p}}').test('a.b (c)? z')).toBe(true);
  });
});

describe('coded segments', () => {
  it.each([
    {
      name: 'two segments keep the plain text between them',
      message: `${coded({ code: 'refuseLastCopy', params: { path: '/a' }, text: "Refusing to delete every copy of '/a'" })} und ${coded({ code: 'cleanOther', params: { count: 2, detail: 'busy' }, text: '2 items could not be removed: busy' })}`,
      text: 'Letzte Kopie von /a und 2 nicht entfernt: busy',
    },
    {
      name: 'a group renders only its parts, one space apart',
      message: coded({ code: 'group', text: 'ignored', parts: [
        { code: 'refuseLastCopy', params: { path: '/b' }, text: 'x' },
        { code: 'unknownCode', params: {}, text: 'Plain English.' },
      ] }),
      text: 'Letzte Kopie von /b Plain English.',
    },
    {
      name: 'a segment with broken JSON stays byte for byte',
      message: 'before \u001eBL{"code":\u001f after',
      text: 'before \u001eBL{"code":\u001f after',
    },
    {
      name: 'an empty text contributes nothing',
      message: coded({ code: 'cleanOther', params: { count: 1 }, text: '' }),
      text: '',
    },
    {
      name: 'a path that is not text reads as its display text',
      message: coded({ code: 'refuseLastCopy', params: { path: '/h/caf\u0000E9' }, text: 'x' }),
      text: 'Letzte Kopie von /h/caf\uFFFD',
    },
    {
      name: 'coded text skips the pattern table',
      message: `Failed to open: ${coded({ code: 'refuseLastCopy', params: { path: '/c' }, text: 'x' })}`,
      text: 'Failed to open: Letzte Kopie von /c',
    },
  ])('$name', ({ message, text }) => {
    expect(translateBackendMessage(message)).toBe(text);
  });

  it('fills a path value as it is, even when it looks like a placeholder', () => {
    expect(decodeCodedSegments(coded({ code: 'refuseLastCopy', params: { path: '{{path}}<b>' }, text: 'x' }))).toBe(
      'Letzte Kopie von {{path}}<b>',
    );
  });
});

describe('translateProgressLabel', () => {
  it('translates a text label and leaves everything else', () => {
    currentLanguage.value = 'en';
    const payload = { label: 'Task join error: x', done: 2 };
    expect(translateProgressLabel(payload)).toEqual({ label: 'Internal task error: x', done: 2 });
    expect(translateProgressLabel({ label: 3 })).toEqual({ label: 3 });
    expect(translateProgressLabel(null)).toBeNull();
  });
});
