// Every wrapper must call a command the back end registers, with keys that command declares
// and values of the types it declares: a renamed command or key, or a value of another type, on
// either side would otherwise only show up as a failure at run time. The argument types come
// from the dispatcher's table; the values are built from each wrapper's own parameter types (read
// with the TypeScript compiler), one call per variant a parameter's type allows.

import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import ts from 'typescript';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Args } from '../shell/bridge';
import * as wrappers from './wrappers';

const commandTable = resolve(import.meta.dirname, '../../../../src/app/command_table.cpp');
const wrappersSource = resolve(import.meta.dirname, 'wrappers.ts');

// ---- The dispatcher's table, as data ----

type Kind = 'String' | 'Path' | 'Boolean' | 'U8' | 'U16' | 'U32' | 'U64' | 'Usize' | 'I64' | 'Array' | 'Record' | 'Choice';
interface Field {
  key: string;
  type: string; // name of an ArgType
  required: boolean;
}
interface ArgType {
  kind: Kind;
  element?: string;
  fields?: Field[];
  variants?: string[];
}
interface Table {
  types: Map<string, ArgType>;
  commands: Map<string, Field[]>;
}

const specs = (body: string): Field[] =>
  [...body.matchAll(/\{"(\w+)", &(\w+), (true|false)\}/g)].map(([, key, type, required]) => ({ key, type, required: required === 'true' }));

function readTable(source: string): Table {
  const fieldLists = new Map<string, Field[]>();
  const argLists = new Map<string, Field[]>();
  const names = new Map<string, string[]>();
  for (const [, name, body] of source.matchAll(/constexpr FieldSpec (\w+)\[\] = \{([\s\S]*?)\};/g)) fieldLists.set(name, specs(body));
  for (const [, name, body] of source.matchAll(/constexpr ArgSpec (\w+)\[\] = \{([\s\S]*?)\};/g)) argLists.set(name, specs(body));
  for (const [, name, body] of source.matchAll(/constexpr std::string_view (\w+)\[\] = \{([^}]*)\};/g))
    names.set(name, [...body.matchAll(/"(\w+)"/g)].map((m) => m[1]));
  const types = new Map<string, ArgType>();
  for (const [, name, kind, rest] of source.matchAll(/constexpr ArgType (\w+)\{ArgKind::(\w+)([^}]*(?:\{\}[^}]*)?)\};/g)) {
    const parts = rest.split(',').map((part) => part.trim()).filter(Boolean);
    types.set(name, {
      kind: kind as Kind,
      element: parts[1]?.startsWith('&') ? parts[1].slice(1) : undefined,
      fields: kind === 'Record' ? fieldLists.get(parts[2]) : undefined,
      variants: kind === 'Choice' ? names.get(parts[3]) : undefined,
    });
  }
  const commands = new Map<string, Field[]>();
  for (const [, name, args] of source.matchAll(/\{"(\w+)", CommandKind::\w+, (\w+|\{\})\}/g))
    commands.set(name, args === '{}' ? [] : (argLists.get(args) ?? [{ key: '<unparsed>', type: '', required: true }]));
  return { types, commands };
}

const integerLimits: Partial<Record<Kind, number>> = {
  U8: 0xff, U16: 0xffff, U32: 0xffff_ffff, U64: Number.MAX_SAFE_INTEGER, Usize: Number.MAX_SAFE_INTEGER,
};

// Why `value` is not of the table's type `typeName`, or null when it is; the same reading
// the dispatcher does, except that a record must be an object with only its own keys.
function mismatch(table: Table, typeName: string, value: unknown): string | null {
  const type = table.types.get(typeName);
  if (!type) return `unknown type ${typeName}`;
  const shown = JSON.stringify(value);
  switch (type.kind) {
    case 'String':
      return typeof value === 'string' ? null : `${shown} is not a string`;
    case 'Path': // the wire form of a path is a string, passed on as it came
      return typeof value === 'string' ? null : `${shown} is not a path`;
    case 'Boolean':
      return typeof value === 'boolean' ? null : `${shown} is not a boolean`;
    case 'I64':
      return Number.isInteger(value) ? null : `${shown} is not an integer`;
    case 'Array':
      if (!Array.isArray(value)) return `${shown} is not an array`;
      return value.map((element) => mismatch(table, type.element!, element)).find((m) => m !== null) ?? null;
    case 'Choice':
      return typeof value === 'string' && type.variants!.includes(value) ? null : `${shown} is not one of ${type.variants!.join(', ')}`;
    case 'Record':
      return recordMismatch(table, type.fields!, value);
    default:
      return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= integerLimits[type.kind]!
        ? null
        : `${shown} is not a ${type.kind.toLowerCase()}`;
  }
}

function recordMismatch(table: Table, fields: readonly Field[], value: unknown): string | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return `${JSON.stringify(value)} is not a record`;
  const given = value as Record<string, unknown>;
  for (const key of Object.keys(given)) if (!fields.some((f) => f.key === key)) return `\`${key}\` is not a field`;
  for (const field of fields) {
    const v = given[field.key];
    if (v === undefined || v === null) {
      if (field.required) return `\`${field.key}\` is missing`;
      continue;
    }
    const wrong = mismatch(table, field.type, v);
    if (wrong) return `\`${field.key}\`: ${wrong}`;
  }
  return null;
}

// ---- The wrappers' own parameter types, as sample values ----

const UNTYPED = Symbol('untyped');
type Sample = unknown;

interface Parameter {
  name: string;
  optional: boolean;
  samples: Sample[]; // one per variant of its type; UNTYPED where the type says nothing
}

// One value per variant of `type`: each member of a union, both booleans, each literal.
function samplesOf(checker: ts.TypeChecker, type: ts.Type): Sample[] {
  if (type.isUnion()) return type.types.flatMap((member) => samplesOf(checker, member));
  const flags = type.getFlags();
  if (flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return [UNTYPED];
  if (flags & ts.TypeFlags.Undefined) return [];
  if (flags & ts.TypeFlags.Null) return [null];
  if (type.isStringLiteral() || type.isNumberLiteral()) return [type.value];
  if (flags & ts.TypeFlags.BooleanLiteral) return [(type as { intrinsicName?: string }).intrinsicName === 'true'];
  if (flags & ts.TypeFlags.String) return ['text'];
  if (flags & ts.TypeFlags.Number) return [7];
  if (checker.isArrayType(type)) return [[samplesOf(checker, checker.getTypeArguments(type as ts.TypeReference)[0])[0]]];
  if (flags & ts.TypeFlags.Object) {
    const record: Record<string, Sample> = {};
    for (const property of checker.getPropertiesOfType(type)) record[property.name] = samplesOf(checker, checker.getTypeOfSymbol(property))[0];
    return [record];
  }
  return [UNTYPED];
}

function readParameters(): Map<string, Parameter[]> {
  const program = ts.createProgram([wrappersSource], {
    strict: true, target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, moduleResolution: ts.ModuleResolutionKind.Bundler,
    lib: ['lib.es2022.d.ts', 'lib.dom.d.ts'], types: [], noEmit: true, skipLibCheck: true,
  });
  const checker = program.getTypeChecker();
  const file = program.getSourceFile(wrappersSource)!;
  const parameters = new Map<string, Parameter[]>();
  for (const exported of checker.getExportsOfModule(checker.getSymbolAtLocation(file)!)) {
    const [signature] = checker.getTypeOfSymbolAtLocation(exported, file).getCallSignatures();
    if (!signature) continue;
    parameters.set(
      exported.name,
      signature.getParameters().map((parameter) => {
        const declaration = parameter.valueDeclaration as ts.ParameterDeclaration;
        return {
          name: parameter.name,
          optional: checker.isOptionalParameter(declaration),
          samples: samplesOf(checker, checker.getTypeOfSymbol(parameter)),
        };
      }),
    );
  }
  return parameters;
}

// Argument lists that give every parameter each of its variants at least once (and leave out
// each optional one once), the others keeping their first variant.
function callsFor(parameters: readonly Parameter[]): Sample[][] {
  const base = parameters.map((p) => p.samples[0]);
  const calls = [base];
  parameters.forEach((p, i) => {
    for (const sample of p.samples.slice(1)) calls.push(base.map((v, j) => (j === i ? sample : v)));
    if (p.optional) calls.push(base.slice(0, i));
  });
  return calls;
}

// ---- The contract ----

function argumentMismatches(table: Table, command: string, args: Args): string[] {
  const declared = table.commands.get(command)!;
  const problems = Object.keys(args).filter((key) => !declared.some((f) => f.key === key)).map((key) => `sends \`${key}\`, which ${command} does not declare`);
  for (const field of declared) {
    const value = args[field.key];
    if (value === undefined || value === null) {
      if (field.required) problems.push(`leaves out \`${field.key}\`, which ${command} requires`);
      continue;
    }
    const wrong = mismatch(table, field.type, value);
    if (wrong) problems.push(`\`${field.key}\`: ${wrong} (${field.type})`);
  }
  return problems;
}

afterEach(() => setTransport(null));

describe.skipIf(!existsSync(commandTable))('command wrappers against the dispatcher table', () => {
  const table = readTable(existsSync(commandTable) ? readFileSync(commandTable, 'utf8') : '');
  const parameters = readParameters();

  it('reads a plausible table', () => {
    expect(table.commands.size).toBeGreaterThan(100);
    expect(table.commands.get('start_scan')!.map((f) => f.key)).toEqual(['path', 'maxDepth', 'detailed', 'scanId']);
    expect(table.types.get('update_source_type')).toMatchObject({ kind: 'Choice', variants: ['homebrew', 'sparkle', 'appstore', 'github', 'unknown'] });
    expect(table.types.get('sources_type')!.fields!.map((f) => f.key)).toEqual(['homebrew', 'maker', 'app_store', 'github']);
    expect(table.types.get('strings_type')).toEqual({ kind: 'Array', element: 'string_type' });
  });

  it.each(Object.entries(wrappers).filter(([, value]) => typeof value === 'function'))('%s', async (name, wrapper) => {
    const own = parameters.get(name);
    expect(own, 'the compiler found no such wrapper').toBeDefined();
    const untyped = own!.filter((p) => p.samples.includes(UNTYPED)).map((p) => p.name);
    expect(untyped, 'parameters typed too loosely to check').toEqual([]);
    for (const call of callsFor(own!)) {
      const sent: Array<[string, Args]> = [];
      setTransport({
        kind: 'http',
        call: async (cmd, args) => {
          sent.push([cmd, args]);
          return null;
        },
        subscribe: () => () => {},
      });
      await (wrapper as (...args: unknown[]) => Promise<unknown>)(...call);
      expect(sent).toHaveLength(1);
      const [cmd, args] = sent[0];
      expect(table.commands.has(cmd), `${cmd} is not registered`).toBe(true);
      expect(argumentMismatches(table, cmd, args), `${name}(${call.map((v) => JSON.stringify(v)).join(', ')})`).toEqual([]);
    }
  });
});
