// What macOS counts as System Data, measured on this machine, and the storage changes between
// two full scans: the System Data view lists this machine's parts, and after two full scans in
// the disk map, with a folder grown in between, the System Monitor's Storage Changes card lists
// that folder.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  assertQuietPage, endSession, eventually, makeFixtureHome, missingPrerequisite, recordCommands, screenshot,
  startSession,
} from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping System Data and storage changes: ${missing}`);

const CACHE_BYTES = 3_000_000;
// Many files just below the size at which a file is kept in a snapshot, so the growth belongs to
// the folder itself; large enough to stand out from whatever else grows on a shared machine.
const GROWN_FILES = 250;
const GROWN_FILE_BYTES = 9_000_000;

describe('System Data and storage changes', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeFixtureHome({ 'Library/Caches/com.example.app/cache.db': 'c'.repeat(CACHE_BYTES), 'Library/Logs/app.log': 'l'.repeat(40_000) }), { beforeLoad: recordCommands(calls) }));
  });

  after(async () => {
    await endSession({ browser, app, home });
  });

  const snapshotFiles = () => {
    const dir = join(home, '.local/share/brisklane/storage-changes');
    return existsSync(dir) ? readdirSync(dir).filter((name) => name.endsWith('.json')) : [];
  };

  it("shows this machine's System Data parts", async () => {
    await page.locator('.sidebar [data-view=systemdata]').click();
    const view = page.getByTestId('systemdata-view');
    await view.getByTestId('systemdata-item').first().waitFor({ timeout: 60_000 });
    const ids = await view.getByTestId('systemdata-item').evaluateAll((rows) => rows.map((row) => row.dataset.id));
    // Linux has no local snapshots tool and no APFS support volumes: those parts are left out.
    assert.deepEqual(ids, ['purgeable', 'swap', 'caches', 'logs', 'developer', 'ios_backups']);
    const caches = view.locator('[data-testid=systemdata-item][data-id=caches]');
    assert.match(await caches.textContent(), /^App and system caches/);
    assert.equal(await caches.getByRole('button').textContent(), 'Open Junk');
    assert.match(await view.locator('.page-header-subtitle').textContent(), /measured on disk, shown in plain language$/);

    assert.equal(calls.filter((c) => c.cmd === 'get_system_data').length, 1);
    await screenshot(page, 'system-data');

    await caches.getByRole('button', { name: 'Open Junk' }).click();
    await page.locator('[data-pane=junk]').waitFor();
  });

  it('lists a folder that grew between two full scans in the Storage Changes card', async () => {
    const grown = join(home, 'Projects/grown');
    mkdirSync(grown, { recursive: true });
    execFileSync('fallocate', ['-l', '2000000', join(grown, 'seed.bin')]);

    await page.getByRole('button', { name: 'Browse Files by Location' }).click();
    await page.getByRole('button', { name: 'Scan Full Mac', exact: true }).click();
    const limited = page.getByRole('button', { name: 'Continue with limited access' });
    if (await limited.waitFor({ timeout: 5_000 }).then(() => true, () => false)) await limited.click();
    await eventually(() => snapshotFiles().length === 1, 600_000);

    execFileSync('sh', ['-c', `i=0; while [ $i -lt ${GROWN_FILES} ]; do fallocate -l ${GROWN_FILE_BYTES} "$0/part-$i.bin"; i=$((i+1)); done`, grown]);
    await page.getByRole('button', { name: 'Rescan' }).click();
    await eventually(() => snapshotFiles().length === 2, 600_000);
    const scans = calls.filter((c) => c.cmd === 'start_scan').map((c) => [c.args.path, c.args.detailed ?? false]);
    assert.deepEqual(scans, [['/', false], ['/', false]]);

    const newest = JSON.parse(readFileSync(join(home, '.local/share/brisklane/storage-changes', snapshotFiles().sort().at(-1)), 'utf8'));
    assert.equal(newest.volume_id, '/');
    assert.ok(newest.entries.some((e) => e.p === grown && e.d), 'the grown folder is in the newest snapshot');

    await page.locator('.sidebar [data-view=monitor]').click();
    await page.locator('[data-pane=monitor] .monitor-sections').getByRole('tab', { name: 'Disk', exact: true }).click();
    const card = page.getByTestId('storage-changes');
    const row = card.locator('.storage-change', { hasText: grown });
    await row.waitFor({ timeout: 30_000 });
    assert.match(await row.locator('strong').textContent(), /^grown$/);
    assert.match(await row.textContent(), /\+2\.\d\d GB/);
    await row.scrollIntoViewIfNeeded();
    await screenshot(page, 'storage-changes-grown');
    await assertQuietPage(browser, page);
  });
});
