#!/usr/bin/env node
// The English table against the sources: finds every `t('key', 'English', params)` call in
// ui/src (tests left out) and reports keys that `en.ts` lacks, keys whose inline English
// differs from the table or between two calls, and calls whose key is not a literal.
//
//   node ui/scripts/texts.mjs           report; exits 1 when a key is missing or disagrees
//   node ui/scripts/texts.mjs --write   also adds the missing keys to en.ts, in their groups
//   node ui/scripts/texts.mjs --json    the report as JSON
//
// A call passing `count` needs the plural forms `key_one` and `key_other`; --write adds both
// with the inline text, so the singular still wants a hand edit. Helpers of the shape
// `const sc = (key, text, params) => t(`smartcare.${key}`, text, params)` are followed, so
// `sc('title', 'Smart Care')` counts as a call of `smartcare.title`.

import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
export const sourceRoot = join(uiRoot, 'src');
export const englishFile = join(sourceRoot, 'shared', 'i18n', 'en.ts');

function sourceFiles(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...sourceFiles(path));
    else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')) found.push(path);
  }
  return found.sort();
}

function parse(path, text = readFileSync(path, 'utf8')) {
  return ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, path.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
}

// The text of a string literal, a template without placeholders, or a `+` of those.
function literalText(node) {
  if (!node) return undefined;
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
  if (ts.isParenthesizedExpression(node)) return literalText(node.expression);
  if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.PlusToken) {
    const left = literalText(node.left);
    const right = literalText(node.right);
    return left === undefined || right === undefined ? undefined : left + right;
  }
  return undefined;
}

// The two English forms of `n === 1 ? 'one' : 'other'` (or `n !== 1 ? 'other' : 'one'`).
function pluralForms(node) {
  while (node && ts.isParenthesizedExpression(node)) node = node.expression;
  if (!node || !ts.isConditionalExpression(node)) return undefined;
  let condition = node.condition;
  while (ts.isParenthesizedExpression(condition)) condition = condition.expression;
  if (!ts.isBinaryExpression(condition) || !ts.isNumericLiteral(condition.right) || condition.right.text !== '1') return undefined;
  const whenTrue = literalText(node.whenTrue);
  const whenFalse = literalText(node.whenFalse);
  if (whenTrue === undefined || whenFalse === undefined) return undefined;
  const op = condition.operatorToken.kind;
  if (op === ts.SyntaxKind.EqualsEqualsEqualsToken || op === ts.SyntaxKind.EqualsEqualsToken) return { one: whenTrue, other: whenFalse };
  if (op === ts.SyntaxKind.ExclamationEqualsEqualsToken || op === ts.SyntaxKind.ExclamationEqualsToken) return { one: whenFalse, other: whenTrue };
  return undefined;
}

// 'count' when the parameters certainly pass a count, 'none' when they certainly do not,
// 'unknown' when they are not an object literal (a variable, a spread).
function countOf(params) {
  if (!params) return 'none';
  if (!ts.isObjectLiteralExpression(params)) return 'unknown';
  let result = 'none';
  for (const property of params.properties) {
    if (ts.isSpreadAssignment(property)) result = result === 'count' ? 'count' : 'unknown';
    else if (property.name && ts.isIdentifier(property.name) && property.name.text === 'count') return 'count';
    else if (property.name && ts.isStringLiteral(property.name) && property.name.text === 'count') return 'count';
  }
  return result;
}

function importsT(file) {
  for (const statement of file.statements) {
    if (!ts.isImportDeclaration(statement) || !/i18n\/i18n$|^\.\/i18n$/.test(statement.moduleSpecifier.text)) continue;
    const bindings = statement.importClause?.namedBindings;
    if (bindings && ts.isNamedImports(bindings) && bindings.elements.some((e) => e.name.text === 't')) return true;
  }
  return false;
}

// A function whose whole body is `t(`prefix${key}suffix`, text, params)` over its own first,
// second and (optional) third parameter: a call of it is a call of t with the key spelled out.
function wrapperOf(fn) {
  const params = fn.parameters.map((p) => (ts.isIdentifier(p.name) ? p.name.text : undefined));
  let body = fn.body;
  if (body && ts.isBlock(body)) {
    if (body.statements.length !== 1 || !ts.isReturnStatement(body.statements[0])) return undefined;
    body = body.statements[0].expression;
  }
  if (!body || !ts.isCallExpression(body) || !ts.isIdentifier(body.expression) || body.expression.text !== 't') return undefined;
  const [keyArg, textArg, paramsArg] = body.arguments;
  if (!keyArg || !ts.isTemplateExpression(keyArg) || keyArg.templateSpans.length !== 1) return undefined;
  const span = keyArg.templateSpans[0];
  if (!ts.isIdentifier(span.expression) || span.expression.text !== params[0]) return undefined;
  if (!textArg || !ts.isIdentifier(textArg) || textArg.text !== params[1]) return undefined;
  if (paramsArg && !(ts.isIdentifier(paramsArg) && paramsArg.text === params[2])) return undefined;
  return { prefix: keyArg.head.text, suffix: span.literal.text };
}

const keyShape = /^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9_-]+)+$/;
const textProperties = new Set(['def', 'text', 'label', 'defaultText']);

// Every call of t (and of helpers over it) in the sources, and the keys that tables hand to t
// later: `['group.key', 'English']` pairs and `{ key: 'group.key', def: 'English', params }`.
export function collectCalls(root = sourceRoot, groups = new Set(Object.keys(readEnglish().tree))) {
  const calls = [];
  const isKey = (text) => text !== undefined && keyShape.test(text) && groups.has(text.split('.')[0]);
  for (const path of sourceFiles(root)) {
    const file = parse(path);
    if (path.includes(`${join('shared', 'i18n')}`)) continue;
    const usesT = importsT(file);
    const wrappers = new Map();
    const wrapperBodies = new Set();
    const findWrappers = (node) => {
      let name;
      let fn;
      if (ts.isFunctionDeclaration(node) && node.name) [name, fn] = [node.name.text, node];
      else if (ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && node.initializer &&
        (ts.isArrowFunction(node.initializer) || ts.isFunctionExpression(node.initializer))) [name, fn] = [node.name.text, node.initializer];
      const wrapper = fn && wrapperOf(fn);
      if (wrapper) {
        wrappers.set(name, wrapper);
        wrapperBodies.add(fn);
      }
      ts.forEachChild(node, findWrappers);
    };
    findWrappers(file);

    const where = (node) => `${relative(uiRoot, path)}:${file.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;
    const push = (keyArg, textArg, paramsArg, node, wrapper) => {
      const literal = literalText(keyArg);
      const forms = pluralForms(textArg);
      calls.push({
        key: literal === undefined ? undefined : wrapper ? wrapper.prefix + literal + wrapper.suffix : literal,
        keyText: keyArg ? keyArg.getText(file) : '',
        text: forms ? forms.other : literalText(textArg),
        one: forms?.one,
        count: countOf(paramsArg),
        where: where(node),
      });
    };
    const visit = (node, insideWrapper) => {
      if (ts.isArrayLiteralExpression(node)) {
        const elements = node.elements;
        for (let i = 0; i + 1 < elements.length; i += 1)
          if (isKey(literalText(elements[i])) && literalText(elements[i + 1]) !== undefined)
            push(elements[i], elements[i + 1], undefined, node);
      }
      if (ts.isObjectLiteralExpression(node)) {
        const property = (names) => node.properties.find((p) => ts.isPropertyAssignment(p) && p.name && names.has(p.name.getText(file)));
        const key = property(new Set(['key']));
        const text = property(textProperties);
        if (key && text && isKey(literalText(key.initializer)))
          push(key.initializer, text.initializer, property(new Set(['params']))?.initializer, node);
      }
      // <RichText k="key" def="English" params={{ … }} />
      if ((ts.isJsxSelfClosingElement(node) || ts.isJsxOpeningElement(node)) && node.tagName.getText(file) === 'RichText') {
        const attribute = (name) => {
          const found = node.attributes.properties.find((a) => ts.isJsxAttribute(a) && a.name.getText(file) === name);
          const value = found?.initializer;
          return value && ts.isJsxExpression(value) ? value.expression : value;
        };
        push(attribute('k'), attribute('def'), attribute('params'), node);
      }
      // lookupTemplate(resources, language, 'key', 'English', params)
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'lookupTemplate') {
        const [, , keyArg, textArg, paramsArg] = node.arguments;
        push(keyArg, textArg, paramsArg, node);
      }
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression)) {
        const name = node.expression.text;
        const [keyArg, textArg, paramsArg] = node.arguments;
        const wrapper = wrappers.get(name);
        if ((name === 't' && usesT && !insideWrapper) || wrapper) push(keyArg, textArg, paramsArg, node, wrapper);
      }
      ts.forEachChild(node, (child) => visit(child, insideWrapper || wrapperBodies.has(node)));
    };
    visit(file, false);
  }
  return calls;
}

// The English table read from its source: the tree and, for writing, where each object ends.
export function readEnglish(path = englishFile) {
  const text = readFileSync(path, 'utf8');
  const file = parse(path, text);
  let root;
  const find = (node) => {
    if (!root && ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && node.name.text === 'en' &&
      node.initializer && ts.isObjectLiteralExpression(node.initializer)) root = node.initializer;
    ts.forEachChild(node, find);
  };
  find(file);
  if (!root) throw new Error(`${path}: no \`en\` object literal`);
  const objects = new Map();
  const toTree = (object, path) => {
    const tree = {};
    objects.set(path, object);
    for (const property of object.properties) {
      if (!ts.isPropertyAssignment(property)) throw new Error(`${path}: only plain properties are allowed`);
      const name = ts.isIdentifier(property.name) || ts.isStringLiteral(property.name) || ts.isNumericLiteral(property.name) ? property.name.text : undefined;
      if (name === undefined) throw new Error(`${path}: a computed key`);
      const value = property.initializer;
      const childPath = path ? `${path}.${name}` : name;
      if (ts.isObjectLiteralExpression(value)) tree[name] = toTree(value, childPath);
      else {
        const literal = literalText(value);
        if (literal === undefined) throw new Error(`${childPath}: not a literal text`);
        tree[name] = literal;
      }
    }
    return tree;
  };
  return { tree: toTree(root, ''), objects, text, file };
}

export function textAt(tree, key) {
  let node = tree;
  for (const part of key.split('.')) {
    if (node === undefined || typeof node === 'string') return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

// The English keys a call needs: the plural pair when it passes a count, else the key itself.
export function keysOf(call) {
  return call.count === 'count' ? [`${call.key}_one`, `${call.key}_other`] : [call.key];
}

// What disagrees between the calls and the table.
export function check(calls, tree) {
  const missing = new Map();
  const differs = [];
  const twoTexts = [];
  const nonLiteral = [];
  const plainCounted = new Map();
  const byKey = new Map();
  for (const call of calls) {
    if (call.key === undefined) {
      nonLiteral.push(call);
      continue;
    }
    const seen = byKey.get(call.key);
    if (seen && call.text !== undefined && seen.text !== undefined && seen.text !== call.text) twoTexts.push({ first: seen, second: call });
    if (!seen || seen.text === undefined) byKey.set(call.key, call);
    // A counted call never reads the plain key, so an English text there is never shown.
    if (call.count === 'count' && textAt(tree, call.key) !== undefined) plainCounted.set(call.key, call);
    const keys = keysOf(call);
    const english = keys.map((key) => textAt(tree, key));
    if (english.some((t) => t === undefined)) {
      for (const [i, key] of keys.entries()) if (english[i] === undefined && !missing.has(key)) missing.set(key, call);
      continue;
    }
    // A plural call's single inline text stands for every count, so it must be one of its
    // forms; a call that spells out both forms must match both.
    if (call.one !== undefined && call.count === 'count') {
      if (english[0] !== call.one) differs.push({ call: { ...call, text: call.one }, english: english[0] });
      if (english[1] !== call.text) differs.push({ call, english: english[1] });
    } else if (call.text !== undefined && !english.includes(call.text)) differs.push({ call, english: english.at(-1) });
  }
  return { missing, differs, twoTexts, nonLiteral, plainCounted };
}

export function flatten(tree, prefix = '', into = new Map()) {
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === 'string') into.set(key, value);
    else flatten(value, key, into);
  }
  return into;
}

function templatePattern(keyText) {
  if (!keyText.startsWith('`')) return undefined;
  const escaped = keyText.slice(1, -1).split(/\$\{[^}]*\}/).map((part) => part.replace(/[.*+?^$()|[\]\\]/g, '\\$&'));
  return new RegExp(`^${escaped.join('[^.]+')}(_[a-z]+)?$`);
}

const quote = (text) => JSON.stringify(text);
const propertyName = (name) => (/^[A-Za-z_$][\w$]*$/.test(name) ? name : quote(name));

function renderTree(tree, indent) {
  const lines = [];
  for (const [name, value] of Object.entries(tree)) {
    if (typeof value === 'string') lines.push(`${indent}${propertyName(name)}: ${quote(value)},`);
    else lines.push(`${indent}${propertyName(name)}: {`, ...renderTree(value, indent + '  '), `${indent}},`);
  }
  return lines;
}

// Adds each missing key with its inline text to the deepest object of its path that exists,
// placed before that object's closing brace, so a group's new keys stay one block.
export function addMissing(english, missing) {
  const inserts = new Map();
  for (const [key, call] of missing) {
    const parts = key.split('.');
    let depth = parts.length - 1;
    while (depth > 0 && !english.objects.has(parts.slice(0, depth).join('.'))) depth -= 1;
    const owner = parts.slice(0, depth).join('.');
    if (textAt(english.tree, parts.slice(0, depth + 1).join('.')) !== undefined)
      throw new Error(`${key}: ${parts.slice(0, depth + 1).join('.')} is a text, not a group`);
    const tree = inserts.get(owner) ?? {};
    let node = tree;
    for (const part of parts.slice(depth, -1)) node = node[part] ??= {};
    node[parts.at(-1)] = (key.endsWith('_one') ? call.one : undefined) ?? call.text ?? '';
    inserts.set(owner, tree);
  }
  let text = english.text;
  const ordered = [...inserts].map(([owner, tree]) => ({ object: english.objects.get(owner), tree }))
    .sort((a, b) => b.object.getEnd() - a.object.getEnd());
  for (const { object, tree } of ordered) {
    const start = object.getStart();
    const outer = /^[ ]*/.exec(text.slice(text.lastIndexOf('\n', start) + 1))[0];
    const indent = outer + '  ';
    const body = renderTree(tree, indent).join('\n');
    const close = object.getEnd() - 1;
    const lineStart = text.lastIndexOf('\n', close) + 1;
    if (/^\s*$/.test(text.slice(lineStart, close))) {
      // The closing brace stands on its own line: the new keys go just above it.
      const last = object.properties.at(-1);
      const comma = last && !object.properties.hasTrailingComma ? ',' : '';
      text = `${text.slice(0, lineStart)}${body}\n${text.slice(lineStart)}`;
      if (comma) text = text.slice(0, last.getEnd()) + ',' + text.slice(last.getEnd());
    } else {
      // A one-line group opens into one property per line.
      const inner = object.properties.map((p) => `${indent}${p.getText()},\n`).join('');
      text = `${text.slice(0, start)}{\n${inner}${body}\n${outer}}${text.slice(object.getEnd())}`;
    }
  }
  return text;
}

function main(args) {
  const calls = collectCalls();
  const english = readEnglish();
  const result = check(calls, english.tree);
  if (args.includes('--json')) {
    console.log(JSON.stringify({
      missing: [...result.missing].map(([key, call]) => ({ key, text: call.text, where: call.where })),
      differs: result.differs.map(({ call, english }) => ({ key: call.key, text: call.text, english, where: call.where })),
      twoTexts: result.twoTexts.map(({ first, second }) => ({ key: first.key, first: first.text, second: second.text, where: [first.where, second.where] })),
      nonLiteral: result.nonLiteral.map((call) => ({ key: call.keyText, where: call.where })),
    }, null, 2));
  } else {
    for (const [key, call] of result.missing) console.log(`missing     ${key}  ${quote(call.text ?? '')}  (${call.where})`);
    for (const { call, english } of result.differs) console.log(`differs     ${call.key}  code ${quote(call.text)}  table ${quote(english)}  (${call.where})`);
    for (const [key, call] of result.plainCounted) console.log(`unread      ${key}  (counted in ${call.where}, so only ${key}_one/_other are read)`);
    for (const { first, second } of result.twoTexts) console.log(`two texts   ${first.key}  ${quote(first.text)} (${first.where})  ${quote(second.text)} (${second.where})`);
    const englishKeys = [...flatten(english.tree).keys()];
    for (const call of result.nonLiteral) {
      // A template key such as `nav.${id}.label` should match some English key at least.
      const pattern = templatePattern(call.keyText);
      const matches = pattern ? englishKeys.filter((key) => pattern.test(key)).length : undefined;
      console.log(`non-literal ${call.keyText}  (${call.where})${matches === 0 ? '  matches no English key' : ''}`);
    }
    console.log(`${calls.length} calls, ${result.missing.size} missing, ${result.differs.length} differing, ${result.twoTexts.length} with two texts, ${result.nonLiteral.length} non-literal`);
  }
  if (args.includes('--write') && result.missing.size > 0) {
    writeFileSync(englishFile, addMissing(english, result.missing));
    console.log(`added ${result.missing.size} keys to ${relative(process.cwd(), englishFile)}`);
  }
  const faults = result.missing.size + result.differs.length + result.twoTexts.length + result.plainCounted.size;
  process.exitCode = faults > 0 && !args.includes('--write') ? 1 : 0;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main(process.argv.slice(2));
