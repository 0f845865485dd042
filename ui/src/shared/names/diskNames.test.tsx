import { render } from 'preact';
import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { mountPoint } from '../testing/kit';
import { ConfirmName, confirmText, DiskName, isolate, nameTip, revealHidden } from './diskNames';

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
    { name: 'a byte that is not text', text: 'caf\u0000E9', shown: 'caf\\xE9' },
    { name: 'a byte that is not text after an override', text: 'a\u202E\u0000FF.txt', shown: 'a\\u202E\\xFF.txt' },
    { name: 'a stray NUL', text: 'a\u0000', shown: 'a\uFFFD' },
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

describe('a name that is not valid text', () => {
  const WIRE = 'bad\u0000FFname.bin';

  it('shows its display text isolated after a mark that spells it out, while a name that is text gets none', () => {
    act(() =>
      render(
        <p>
          <DiskName class="row-name" text={WIRE} /> <DiskName text="plain.bin" />
        </p>,
        host,
      ),
    );
    const [marked, plain] = [...host.querySelectorAll('bdi')];
    expect(marked.className).toBe('row-name');
    expect(marked.textContent).toBe('bad\uFFFDname.bin');
    const mark = marked.querySelector('.not-text-mark')!;
    expect(mark.getAttribute('role')).toBe('img');
    expect(mark.getAttribute('aria-label')).toBe('Not valid text');
    expect(mark.getAttribute('title')).toBe(
      'This name is not valid text: each \uFFFD stands for a byte that is not text. With those bytes written out: \u2068bad\\xFFname.bin\u2069',
    );
    expect(plain.outerHTML).toBe('<bdi>plain.bin</bdi>');
  });

  it('in a confirmation writes each such byte out as its code, marked apart from the name', () => {
    act(() => render(<ConfirmName text={`/h/${WIRE}`} />, host));
    const confirm = host.querySelector('bdi')!;
    expect(confirm.textContent).toBe('/h/bad\\xFFname.bin');
    expect([...confirm.querySelectorAll('.hidden-character')].map((code) => code.textContent)).toEqual(['\\xFF']);
    expect(confirm.querySelector('.not-text-mark')).not.toBeNull();
  });

  it('reads as its display text where only a string fits, and its tooltip spells it out', () => {
    expect(isolate(WIRE)).toBe('\u2068bad\uFFFDname.bin\u2069');
    expect(nameTip('/h/plain.bin')).toBe('/h/plain.bin');
    expect(nameTip('/h/plain.bin', '40%')).toBe('\u2068/h/plain.bin\u2069 · 40%');
    const tip = nameTip(`/h/${WIRE}`, '40%');
    expect(tip.startsWith('\u2068/h/bad\uFFFDname.bin\u2069 · This name is not valid text')).toBe(true);
    expect(tip).toContain('\u2068/h/bad\\xFFname.bin\u2069');
    expect(tip.endsWith(' · 40%')).toBe(true);
    expect(tip).not.toContain('\u0000');
  });
});
