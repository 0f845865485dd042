// A session bus of the test's own with a stand-in file manager on it: the app tests' stand-in
// service (tests/app/session_bus_stand_in.h) built as a program of its own, which prints each
// call it answers. The application started with the bus's address reveals items there.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { repoRoot } from './harness.mjs';

export const standInExecutable =
  process.env.BRISKLANE_FILE_MANAGER_STAND_IN ?? join(repoRoot, 'build/dev/tests/brisklane_file_manager_stand_in');
const dbusDaemon = '/usr/bin/dbus-daemon';

// Why the stand-in cannot run here, or null. Under CI this throws instead, as the harness does.
export function missingBusPrerequisite() {
  let missing = null;
  if (!existsSync(standInExecutable)) missing = `the stand-in ${standInExecutable} is not built (cmake --build --preset dev)`;
  else if (!existsSync(dbusDaemon)) missing = `${dbusDaemon} is not installed (scripts/setup)`;
  if (missing && process.env.CI) throw new Error(`CI is set, so the end-to-end suite must run, but ${missing}`);
  return missing;
}

// Resolves with the first line `child` prints, or fails when it ends first or within `limitMs`
// (a bound for a broken build only). Every line, the first included, also goes to `onLine`.
function firstLine(child, what, onLine = () => {}, limitMs = 30_000) {
  return new Promise((resolve, reject) => {
    const limit = setTimeout(() => reject(new Error(`${what} said nothing within ${limitMs} ms`)), limitMs);
    let first = true;
    createInterface({ input: child.stdout }).on('line', (line) => {
      if (first) {
        first = false;
        clearTimeout(limit);
        resolve(line);
      } else onLine(line);
    });
    child.once('exit', (code) => {
      clearTimeout(limit);
      reject(new Error(`${what} ended (${code}) before it was ready`));
    });
  });
}

// Starts a bus and the stand-in file manager on it. Resolves to { address, calls, waitForCalls,
// stop }: `calls` holds every call so far ({ method, uris, paths } with each path as a Buffer of
// its exact bytes); `waitForCalls(method, count)` resolves once `count` calls of `method` have
// arrived.
export async function startFileManagerStandIn() {
  const bus = spawn(dbusDaemon, ['--session', '--nofork', '--nopidfile', '--print-address', '--address=unix:tmpdir=/tmp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const stopBus = () => bus.exitCode === null && bus.signalCode === null && bus.kill('SIGTERM');
  let standIn;
  try {
    const address = await firstLine(bus, 'dbus-daemon');
    standIn = spawn(standInExecutable, [], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['pipe', 'pipe', 'inherit'] });
    const calls = [];
    const waiting = [];
    const ready = await firstLine(standIn, 'the stand-in file manager', (line) => {
      const call = JSON.parse(line);
      calls.push({ ...call, paths: call.paths.map((hex) => Buffer.from(hex, 'hex')) });
      for (const wake of waiting.splice(0)) wake();
    });
    assert.equal(ready, 'ready');
    // The limit only keeps a call that never comes from hanging the suite.
    const waitForCalls = (method, count, limitMs = 60_000) =>
      new Promise((resolve, reject) => {
        const limit = setTimeout(() => reject(new Error(`no ${count} ${method} calls within ${limitMs} ms: ${JSON.stringify(calls)}`)), limitMs);
        const check = () => {
          const matching = calls.filter((c) => c.method === method);
          if (matching.length < count) return waiting.push(check);
          clearTimeout(limit);
          resolve(matching);
        };
        check();
      });
    const stop = async () => {
      if (standIn.exitCode === null) {
        const ended = new Promise((r) => standIn.once('exit', r));
        standIn.stdin.end();
        await ended;
      }
      stopBus();
    };
    return { address, calls, waitForCalls, stop };
  } catch (error) {
    standIn?.kill('SIGTERM');
    stopBus();
    throw error;
  }
}
