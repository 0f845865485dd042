import { describe, expect, it } from 'vitest';
import { hasEscapedBytes, wireDisplayText, wireLowerCase, wireRuns, wireSpelling } from './wireNames';

describe('the wire form of a name', () => {
  it.each([
    { name: 'plain ASCII', wire: 'report.pdf', shown: 'report.pdf', spelled: 'report.pdf' },
    { name: 'valid multi-byte text', wire: 'café 日本語 🎉 ملف', shown: 'café 日本語 🎉 ملف', spelled: 'café 日本語 🎉 ملف' },
    { name: 'U+FFFD written in the name itself', wire: 'odd\uFFFD.txt', shown: 'odd\uFFFD.txt', spelled: 'odd\uFFFD.txt' },
    { name: 'a text that looks like an escape', wire: 'caf\\xE9', shown: 'caf\\xE9', spelled: 'caf\\xE9' },
    { name: 'one Latin-1 byte', wire: 'caf\u0000E9', shown: 'caf\uFFFD', spelled: 'caf\\xE9' },
    { name: 'two bytes in a row', wire: 'bad\u0000FF\u0000FE', shown: 'bad\uFFFD\uFFFD', spelled: 'bad\\xFF\\xFE' },
    { name: 'an escaped byte in a path', wire: '/home/u/caf\u0000E9/notes.txt', shown: '/home/u/caf\uFFFD/notes.txt', spelled: '/home/u/caf\\xE9/notes.txt' },
    { name: 'a NUL byte, escaped', wire: 'a\u000000b', shown: 'a\uFFFDb', spelled: 'a\\x00b' },
    { name: 'escapes beside valid multi-byte text', wire: 'é\u0000C3日', shown: 'é\uFFFD日', spelled: 'é\\xC3日' },
    { name: 'malformed: a NUL at the end', wire: 'a\u0000', shown: 'a\uFFFD', spelled: 'a\uFFFD' },
    { name: 'malformed: one digit', wire: 'a\u0000F', shown: 'a\uFFFDF', spelled: 'a\uFFFDF' },
    { name: 'malformed: lower-case digits', wire: 'a\u0000ff', shown: 'a\uFFFDff', spelled: 'a\uFFFDff' },
    { name: 'malformed: not hexadecimal', wire: '\u0000ZZ\u0000', shown: '\uFFFDZZ\uFFFD', spelled: '\uFFFDZZ\uFFFD' },
  ])('$name', ({ wire, shown, spelled }) => {
    expect(hasEscapedBytes(wire)).toBe(wire.includes('\u0000'));
    expect(wireDisplayText(wire)).toBe(shown);
    expect(wireSpelling(wire)).toBe(spelled);
    expect(wireRuns(wire).map((run) => run.text).join('')).toBe(spelled);
    // What a person reads never holds the NUL, and reading it again changes nothing.
    expect(`${wireDisplayText(wire)}${wireSpelling(wire)}`).not.toContain('\u0000');
    expect(wireDisplayText(wireDisplayText(wire))).toBe(shown);
  });

  it('tells two names apart that differ only in bytes that are not text, though they read alike', () => {
    const [ff, fe] = ['bad\u0000FFname.bin', 'bad\u0000FEname.bin'];
    expect(wireDisplayText(ff)).toBe(wireDisplayText(fe));
    expect(wireSpelling(ff)).toBe('bad\\xFFname.bin');
    expect(wireSpelling(fe)).toBe('bad\\xFEname.bin');
  });

  it('cuts a name into its text and one run per escaped byte', () => {
    expect(wireRuns('\u0000E9a\u0000FF\u0000FEb')).toEqual([
      { text: '\\xE9', escaped: true },
      { text: 'a', escaped: false },
      { text: '\\xFF', escaped: true },
      { text: '\\xFE', escaped: true },
      { text: 'b', escaped: false },
    ]);
    expect(wireRuns('')).toEqual([]);
  });

  it('lowers the case of the text and leaves each escape a well-formed escape of the same byte', () => {
    expect(wireLowerCase('.TXT')).toBe('.txt');
    expect(wireLowerCase('.CAF\u0000E9')).toBe('.caf\u0000E9');
    expect(wireDisplayText(wireLowerCase('.B\u0000C9R'))).toBe('.b\uFFFDr');
  });
});
