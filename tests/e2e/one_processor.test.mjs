// The application pinned to one processor, as `taskset -c 0` pins a program: a large-files scan,
// which runs on the pool of the long collections, adds nothing to standard error but the disk
// monitor's own lines. Pools sized
// from the machine's online processors asked oneTBB for workers the mask did not allow, and
// oneTBB said so ("TBB Warning: The number of workers is currently limited to 0…").

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, invokeInPage, makeFixtureHome, missingPrerequisite, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the one-processor run: ${missing}`);

// The first processor this process may use: the one taskset is told to keep the application on.
function firstAllowedProcessor() {
  const allowed = /^Cpus_allowed_list:\s*(\d+)/m.exec(readFileSync('/proc/self/status', 'utf8'));
  return allowed ? allowed[1] : '0';
}

describe('the application on one processor', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    home = makeFixtureHome({ 'Documents/big.bin': Buffer.alloc(2 * 1024 * 1024, 1), 'Documents/notes.txt': 'notes' });
    ({ app, browser, page } = await startSession(home, { launcher: ['/usr/bin/taskset', '-c', firstAllowedProcessor()] }));
  });

  after(() => endSession({ browser, app, home }));

  it("scans on the collection pool with nothing but the disk monitor's lines on standard error", async () => {
    const scan = await invokeInPage(page, 'scan_large_old_files', { minSizeMb: 1, minAgeDays: 0, paths: [join(home, 'Documents')] });
    assert.equal(scan.ok, true, JSON.stringify(scan.body));
    assert.ok(JSON.stringify(scan.body).includes('big.bin'), JSON.stringify(scan.body));
    const foreign = app.stderr().split('\n').filter((line) => line !== '' && !line.startsWith('[Brisklane Alert] '));
    assert.deepEqual(foreign, []);
  });

  it('left the page quiet', () => assertQuietPage(browser, page));
});
