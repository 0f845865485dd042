import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { mountPoint } from '../testing/kit';
import { ConfirmName, confirmText, DiskName, isolate, revealHidden } from './diskNames';

const host = mountPoint();

describe('revealHidden', () => {
  it.each([
    { name: 'plain name', text: 'report.pdf', shown: 'report.pdf' },
    { name: 'right-to-left override', text: 'report\u202Efdp.app', shown: 'report\\u202Efdp.app' },
    { name: 'isolates and marks', text: '\u2066a\u2069\u200Fb\u061C', shown: '\\u2066a\\u2069\\u200Fb\\u061C' },
    { name: 'zero-width characters', text: 'pay\u200Bpal\u200D\uFEFF', shown: 'pay\\u200Bpal\\u200D\\uFEFF' },
    { name: 'line feed and tab', text: 'a\nb\tc', shown: 'a\\u000Ab\\u0009c' },
    { name: 'line separator', text: 'a\u2028b', shown: 'a\\u2028b' },
    { name: 'soft hyphen and Hangul filler', text: 'in\u00ADvoice\u3164', shown: 'in\\u00ADvoice\\u3164' },
    { name: 'tag beyond the first plane', text: 'x\u{E0041}', shown: 'x\\u{E0041}' },
    { name: 'right-to-left letters stay', text: 'ملف.txt', shown: 'ملف.txt' },
    { name: 'accents, spaces and emoji stay', text: 'café au lait 🎉.txt', shown: 'café au lait 🎉.txt' },
  ])('$name', ({ text, shown }) => {
    expect(revealHidden(text)).toBe(shown);
    expect(confirmText(text)).toBe(`\u2068${shown}\u2069`);
  });
});

describe('the name blocks', () => {
  it('isolates a name, and in a confirmation marks each hidden character apart from the name', () => {
    act(() =>
      render(
        <p>
          <DiskName text={'invoice\u202Efdp.exe'} /> · <ConfirmName text={'report\u202Efdp.app'} />
        </p>,
        host,
      ),
    );
    const [plain, confirm] = [...host.querySelectorAll('bdi')];
    expect(plain.textContent).toBe('invoice\u202Efdp.exe');
    expect(confirm.textContent).toBe('report\\u202Efdp.app');
    expect(confirm.textContent).not.toContain('\u202E');
    expect([...confirm.querySelectorAll('.hidden-character')].map((mark) => mark.textContent)).toEqual(['\\u202E']);
    expect(isolate('a')).toBe('\u2068a\u2069');
  });
});
