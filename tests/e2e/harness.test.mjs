// The harness itself: under CI a suite whose executable or browser is missing must fail, never
// pass by skipping everything; elsewhere it skips and says why.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const suite = join(dirname(fileURLToPath(import.meta.url)), 'fixtures/suite_needing_app.mjs');

function runSuite(ci) {
  const env = { ...process.env, BRISKLANE_EXE: '/nonexistent/brisklane' };
  delete env.CI;
  if (ci) env.CI = 'true';
  // The child's own test runner must not report into this one's.
  delete env.NODE_TEST_CONTEXT;
  const run = spawnSync(process.execPath, ['--test', suite], { env, encoding: 'utf8' });
  return { status: run.status, output: run.stdout + run.stderr };
}

describe('a suite whose executable is missing', () => {
  it('fails under CI and names what is missing', () => {
    const { status, output } = runSuite(true);
    assert.notEqual(status, 0, output);
    assert.match(output, /\/nonexistent\/brisklane is not built/);
  });

  it('skips elsewhere and says why', () => {
    const { status, output } = runSuite(false);
    assert.equal(status, 0, output);
    assert.match(output, /# skipping the suite: the executable \/nonexistent\/brisklane is not built/);
  });
});
