// Every wrapper must call a command the back end registers, with keys that command declares:
// a renamed command or key on either side would otherwise only show up as a failure at run time.

import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../shell/bridge';
import * as wrappers from './wrappers';

const commandTable = resolve(import.meta.dirname, '../../../../src/app/command_table.cpp');

// name -> declared argument keys, read from the dispatcher's table.
function registeredCommands(source: string): Map<string, Set<string>> {
  const argLists = new Map<string, Set<string>>();
  for (const m of source.matchAll(/constexpr ArgSpec (\w+)\[\] = \{([\s\S]*?)\};/g))
    argLists.set(m[1], new Set([...m[2].matchAll(/\{"(\w+)",/g)].map((k) => k[1])));
  const commands = new Map<string, Set<string>>();
  for (const m of source.matchAll(/\{"(\w+)", CommandKind::\w+, (\w+|\{\})\}/g))
    commands.set(m[1], m[2] === '{}' ? new Set() : (argLists.get(m[2]) ?? new Set(['<unparsed>'])));
  return commands;
}

afterEach(() => setTransport(null));

describe.skipIf(!existsSync(commandTable))('command wrappers against the dispatcher table', () => {
  const registered = registeredCommands(existsSync(commandTable) ? readFileSync(commandTable, 'utf8') : '');

  it('reads a plausible table', () => {
    expect(registered.size).toBeGreaterThan(100);
    expect(registered.get('start_scan')).toEqual(new Set(['path', 'maxDepth', 'detailed', 'scanId']));
  });

  it.each(Object.entries(wrappers).filter(([, value]) => typeof value === 'function'))('%s', async (_name, wrapper) => {
    const sent: [string, string[]][] = [];
    setTransport({
      kind: 'http',
      call: async (cmd, args) => {
        sent.push([cmd, Object.keys(args)]);
        return null;
      },
      subscribe: () => () => {},
    });
    // Only the keys matter here; an empty record also satisfies wrappers that read fields.
    await (wrapper as (...args: unknown[]) => Promise<unknown>)({});
    expect(sent).toHaveLength(1);
    const [cmd, keys] = sent[0];
    expect(registered.has(cmd), `${cmd} is not registered`).toBe(true);
    expect(keys.filter((key) => !registered.get(cmd)!.has(key)), `keys ${cmd} does not declare`).toEqual([]);
  });
});
