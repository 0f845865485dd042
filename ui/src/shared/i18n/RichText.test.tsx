import { render } from 'preact';
import { afterEach, describe, expect, it } from 'vitest';
import { RichText, renderRichTemplate } from './RichText';

const hostile = '<img src=x onerror=alert(1)>';

function mount(node: preact.ComponentChild): HTMLElement {
  const host = document.createElement('div');
  document.body.appendChild(host);
  render(node, host);
  return host;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('RichText', () => {
  it('shows a hostile file name as text inside the allowed element', () => {
    const host = mount(<RichText k="none.here" def="Remove <s>{{name}}</s>?" params={{ name: hostile }} />);
    expect(host.querySelector('img')).toBeNull();
    expect(host.querySelector('strong')?.textContent).toBe(hostile);
    expect(host.textContent).toBe(`Remove ${hostile}?`);
  });

  it.each([
    { name: 'unknown tag stays literal', template: 'a <img> b', html: 'a &lt;img&gt; b' },
    { name: 'stray closing tag stays literal', template: 'a </s> b', html: 'a &lt;/s&gt; b' },
    { name: 'tag never closed stays literal', template: 'a <s>b', html: 'a &lt;s&gt;b' },
    { name: 'mismatched close stays literal', template: '<s>a</b></s>', html: '<strong>a&lt;/b&gt;</strong>' },
    { name: 'nested tags', template: '<s>a <c>b</c></s>', html: '<strong>a <code>b</code></strong>' },
    { name: 'a value that looks like a tag or placeholder is text', template: '<c>{{p}}</c>', html: '<code>&lt;/c&gt;{{q}}</code>' },
  ])('$name', ({ template, html }) => {
    const host = mount(<>{renderRichTemplate(template, { p: '</c>{{q}}', q: 'never' })}</>);
    expect(host.innerHTML).toBe(html);
  });

  it('maps a tag through a renderer function', () => {
    const host = mount(<>{renderRichTemplate('see <a>docs</a>', {}, { a: (children) => <a href="#help">{children}</a> })}</>);
    expect(host.innerHTML).toBe('see <a href="#help">docs</a>');
  });
});
