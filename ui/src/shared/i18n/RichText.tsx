// Texts with a few inline tags (`<s>size</s>`, `<c>path</c>`) shown as elements. The template
// is parsed for the allowed tags first and every placeholder becomes a text node afterwards, so
// a file name such as `<img src=x onerror=alert(1)>` or `{{p}}` can only ever show as itself.

import type { ComponentChild, JSX } from 'preact';
import { currentLanguage, lookupTemplate, textResources, type TextParams } from './i18n';

// What a tag of the template becomes: an element name, or a function for tags that need more
// than a name (a link with its own handler).
export type TagRenderer = keyof JSX.IntrinsicElements | ((children: ComponentChild[]) => ComponentChild);

export const defaultTags: Readonly<Record<string, TagRenderer>> = { s: 'strong', b: 'b', c: 'code' };

type Token =
  | { kind: 'text'; text: string }
  | { kind: 'value'; name: string; raw: string }
  | { kind: 'open'; tag: string; raw: string }
  | { kind: 'close'; tag: string; raw: string };

const tokenPattern = /\{\{([\w.-]+)\}\}|<(\/?)([a-z0-9]+)>/gi;

export function tokenize(template: string): Token[] {
  const tokens: Token[] = [];
  let last = 0;
  for (const m of template.matchAll(tokenPattern)) {
    if (m.index! > last) tokens.push({ kind: 'text', text: template.slice(last, m.index) });
    if (m[1] !== undefined) tokens.push({ kind: 'value', name: m[1], raw: m[0] });
    else tokens.push({ kind: m[2] ? 'close' : 'open', tag: m[3].toLowerCase(), raw: m[0] });
    last = m.index! + m[0].length;
  }
  if (last < template.length) tokens.push({ kind: 'text', text: template.slice(last) });
  return tokens;
}

interface Frame {
  tag: string | null;
  raw: string;
  children: ComponentChild[];
}

function renderTag(renderer: TagRenderer, children: ComponentChild[]): ComponentChild {
  if (typeof renderer === 'function') return renderer(children);
  const Element = renderer as unknown as (props: { children: ComponentChild[] }) => ComponentChild;
  return <Element>{children}</Element>;
}

// Builds the children for a template. Unknown tags, stray closing tags and tags left open stay
// literal text; values are strings in text nodes, never markup.
export function renderRichTemplate(
  template: string,
  params: TextParams = {},
  tags: Readonly<Record<string, TagRenderer>> = defaultTags,
): ComponentChild[] {
  const stack: Frame[] = [{ tag: null, raw: '', children: [] }];
  const top = () => stack[stack.length - 1];
  for (const token of tokenize(template)) {
    if (token.kind === 'text') top().children.push(token.text);
    else if (token.kind === 'value') {
      const value = Object.hasOwn(params, token.name) ? params[token.name] : undefined;
      top().children.push(value === undefined || value === null ? token.raw : String(value));
    } else if (token.kind === 'open' && Object.hasOwn(tags, token.tag)) {
      stack.push({ tag: token.tag, raw: token.raw, children: [] });
    } else if (token.kind === 'close' && stack.length > 1 && top().tag === token.tag) {
      const frame = stack.pop()!;
      top().children.push(renderTag(tags[frame.tag!], frame.children));
    } else {
      top().children.push(token.raw);
    }
  }
  // Tags never closed: their opening text goes back in front of what they held.
  while (stack.length > 1) {
    const frame = stack.pop()!;
    top().children.push(frame.raw, ...frame.children);
  }
  return stack[0].children;
}

export interface RichTextProps {
  k: string;
  def: string;
  params?: TextParams;
  tags?: Readonly<Record<string, TagRenderer>>;
}

export function RichText({ k, def, params, tags }: RichTextProps) {
  const template = lookupTemplate(textResources, currentLanguage.value, k, def, params);
  return <>{renderRichTemplate(template, params, tags)}</>;
}
