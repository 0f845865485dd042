// Local snapshots, with a stand-in `tmutil` that keeps its snapshots in a file: the System Data
// view counts them and leads to the Snapshots view, where a Time Machine snapshot is deleted after
// the explanation and the one macOS manages cannot be.

import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  assertQuietPage, endFixtureSession, makeFixtureHome, missingPrerequisite, screenshot, startFixtureSession,
} from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping local snapshots: ${missing}`);

const TIME_MACHINE = 'com.apple.TimeMachine.2024-01-15-103045.local';
const UPDATE = 'com.apple.os.update-4A8C1F3E2B7D';

// Lists the names in `names.txt` under the header the real tool prints; a deletion records its
// arguments and drops the matching Time Machine name.
function makeSnapshotFixture() {
  const home = makeFixtureHome();
  const system = mkdtempSync(join(tmpdir(), 'brisklane-e2e-system-'));
  const names = join(system, 'names.txt');
  const log = join(system, 'tmutil.log');
  const script = join(system, 'fake-tmutil');
  writeFileSync(names, `${TIME_MACHINE}\n${UPDATE}\n`);
  writeFileSync(log, '');
  writeFileSync(script, `#!/bin/sh
printf '%s\\n' "$*" >> '${log}'
case "$1" in
  listlocalsnapshots) printf 'Snapshots for disk /:\\n'; cat '${names}' ;;
  deletelocalsnapshots) grep -v "com.apple.TimeMachine.$2.local" '${names}' > '${names}.new'; mv '${names}.new' '${names}' ;;
  *) exit 64 ;;
esac
`);
  chmodSync(script, 0o755);
  const fixtureFile = join(system, 'fixture.json');
  writeFileSync(fixtureFile, JSON.stringify({ tools: { tmutil: script } }));
  return { home, system, fixtureFile, log: () => readFileSync(log, 'utf8') };
}

describe('local snapshots', { skip: missing ?? false }, () => {
  let fixture;
  const session = {};

  before(async () => {
    fixture = makeSnapshotFixture();
    await startFixtureSession(fixture, session);
  });

  after(() => endFixtureSession(session, fixture));

  it('counts the snapshots in System Data and deletes a Time Machine one from the Snapshots view', async () => {
    const { page } = session;
    await page.locator('.sidebar [data-view=systemdata]').click();
    const snapshots = page.locator('[data-testid=systemdata-item][data-id=snapshots]');
    await snapshots.waitFor({ timeout: 60_000 });
    assert.equal(await snapshots.locator('.systemdata-size').textContent(), '2 items');
    await snapshots.getByRole('button', { name: 'Open APFS Snapshots' }).click();

    const view = page.getByTestId('snapshots-view');
    await view.getByTestId('snapshot-row').first().waitFor();
    assert.equal(await view.locator('.page-header-subtitle').textContent(), '2 snapshots on this disk · 1 reclaimable, 1 system-managed');
    const rows = view.getByTestId('snapshot-row');
    assert.equal(await rows.nth(0).locator('strong').textContent(), '2024-01-15 10:30:45');
    assert.match(await rows.nth(1).textContent(), /System update.*Protected by macOS — safe to leave/);
    assert.equal(await rows.nth(1).getByRole('button').count(), 0, 'a managed snapshot has no Delete button');
    await screenshot(page, 'snapshots-list');

    await rows.nth(0).getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('alertdialog');
    assert.match(await dialog.textContent(), /Deleting 2024-01-15 10:30:45 frees that space immediately/);
    await dialog.getByRole('button', { name: 'Delete Snapshot' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=snapshot-row]').length === 1);

    assert.equal(await view.locator('.page-header-subtitle').textContent(), '1 snapshot on this disk · 0 reclaimable, 1 system-managed');
    assert.deepEqual(fixture.log().trim().split('\n').filter((line) => !line.startsWith('listlocalsnapshots')), ['deletelocalsnapshots 2024-01-15-103045']);
    assert.ok(!readFileSync(join(fixture.system, 'names.txt'), 'utf8').includes('TimeMachine'), 'the snapshot is gone from the tool');
    await screenshot(page, 'snapshots-after-delete');
    await assertQuietPage(session.browser, page);
  });
});
