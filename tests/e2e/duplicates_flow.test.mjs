// The Duplicate Finder against the real back end: scan a fixture folder, keep the oldest copy,
// refuse to lose every copy (in the page and in the back end), move one copy to the Trash, lock
// git-tracked files, and group copies by name.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, recordCommands, screenshot, startSession, trashFiles } from './harness.mjs';

const missing = missingPrerequisite();
if (missing && process.env.CI) throw new Error(`the duplicates flow cannot run: ${missing}`);
if (missing) console.log(`# skipping the duplicates flow: ${missing}`);

// Bytes of one content, enough to be a candidate (4096 bytes at least).
const content = (seed, size = 9000) => Buffer.from(Array.from({ length: size }, (_, i) => (i * 7 + seed * 31) % 251));

const fixture = {
  holidayOldest: 'dups/photos/holiday.jpg',
  holidayBackup: 'dups/backup/holiday.jpg',
  holidayCopy: 'dups/backup/holiday copy.jpg',
  pairKept: 'dups/pair/a.bin',
  pairCopy: 'dups/pair/b.bin',
  tracked: 'dups/repo/data.bin',
  untracked: 'dups/loose/data.bin',
  report: 'dups/names/report.pdf',
  reportCopy: 'dups/names/report copy.pdf',
};

function makeDuplicatesHome() {
  const home = makeFixtureHome();
  const put = (path, bytes, year) => {
    mkdirSync(join(home, path, '..'), { recursive: true });
    writeFileSync(join(home, path), bytes);
    const when = new Date(`${year}-06-01T12:00:00Z`);
    utimesSync(join(home, path), when, when);
  };
  put(fixture.holidayBackup, content(1), 2022);
  put(fixture.holidayOldest, content(1), 2019);
  put(fixture.holidayCopy, content(1), 2023);
  put(fixture.pairKept, content(2, 20000), 2018);
  put(fixture.pairCopy, content(2, 20000), 2021);
  mkdirSync(join(home, 'dups/repo/.git'), { recursive: true });
  put(fixture.tracked, content(3, 12000), 2017);
  put(fixture.untracked, content(3, 12000), 2020);
  put(fixture.report, content(4, 5000), 2020);
  put(fixture.reportCopy, content(5, 6000), 2021);
  return home;
}

describe('duplicates flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeDuplicatesHome(), { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=duplicates]');
  const rowSelector = (path) => `[data-testid=dup-file][data-path="${join(home, path)}"]`;
  const fileRow = (path) => pane().locator(rowSelector(path));
  const groupOf = (path) => pane().getByTestId('dup-group').filter({ has: page.locator(rowSelector(path)) });
  const deleteCalls = () => calls.filter((c) => c.cmd === 'delete_duplicates');
  const alertDialog = () => page.getByRole('alertdialog');

  const moveMarked = async () => {
    await pane().getByTestId('dup-move').click();
    await alertDialog().waitFor();
  };

  it('scans the chosen folder and keeps the oldest copy', async () => {
    await page.locator('.sidebar [data-view=duplicates]').click();
    await pane().locator('[data-testid=dup-chip][data-path="/"]').click();  // the whole Mac off
    await pane().getByRole('button', { name: '+ Add Folder' }).click();
    const ask = page.locator('.page-dialog-path');
    await ask.waitFor();
    await ask.fill(join(home, 'dups'));
    await page.locator('.page-dialog-buttons button[type=submit]').click();
    await pane().locator(`[data-testid=dup-chip][data-path="${join(home, 'dups')}"]`).waitFor();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    await groupOf(fixture.holidayOldest).waitFor();

    const holiday = groupOf(fixture.holidayOldest);
    assert.equal(await holiday.getByTestId('dup-file').count(), 3);
    assert.equal(await holiday.getByTestId('dup-file').first().getAttribute('data-path'), join(home, fixture.holidayOldest));
    assert.equal(await fileRow(fixture.holidayOldest).locator('.keep-badge').textContent(), 'KEEP');
    assert.equal(await pane().locator('input[type=checkbox]:checked').count(), 0, 'copies are never ticked for the user');
    const scans = calls.filter((c) => c.cmd === 'scan_duplicates');
    assert.deepEqual(scans.map((c) => c.args.paths), [[join(home, 'dups')]]);
    await screenshot(page, 'duplicates-results');
  });

  it('refuses in the page to delete every file of a group and invokes nothing', async () => {
    for (const path of [fixture.holidayOldest, fixture.holidayBackup, fixture.holidayCopy])
      await fileRow(path).locator('input[type=checkbox]').check();
    await moveMarked();
    assert.equal(await alertDialog().locator('h2').textContent(), 'Keep at least one copy');
    await screenshot(page, 'duplicates-keep-one');
    await alertDialog().getByRole('button', { name: 'Got it' }).click();
    await alertDialog().waitFor({ state: 'detached' });
    assert.deepEqual(deleteCalls(), []);
    for (const path of [fixture.holidayOldest, fixture.holidayBackup, fixture.holidayCopy])
      await fileRow(path).locator('input[type=checkbox]').uncheck();
  });

  it('locks git-tracked files', async () => {
    const tracked = fileRow(fixture.tracked);
    await tracked.waitFor();
    assert.equal(await tracked.locator('input[type=checkbox]').isDisabled(), true);
    assert.match(await tracked.textContent(), /Git-Tracked/);
    assert.equal(await fileRow(fixture.untracked).locator('input[type=checkbox]').isDisabled(), false);
  });

  it('moves one copy to the Trash and leaves exactly one file of the group', async () => {
    await fileRow(fixture.pairCopy).locator('input[type=checkbox]').check();
    await moveMarked();
    assert.equal(await alertDialog().locator('h2').textContent(), 'Move 1 duplicate to Trash?');
    await alertDialog().getByRole('button', { name: 'Move to Trash' }).click();
    const preview = page.getByTestId('trash-preview');
    await preview.getByTestId('preview-count').waitFor();
    assert.equal(await preview.getByTestId('preview-count').textContent(), '1');
    await preview.getByRole('button', { name: /Move 1 Item to Trash/ }).click();
    await fileRow(fixture.pairCopy).waitFor({ state: 'detached' });

    assert.ok(existsSync(join(home, fixture.pairKept)));
    assert.ok(!existsSync(join(home, fixture.pairCopy)));
    assert.deepEqual(readdirSync(join(home, 'dups/pair')), ['a.bin']);
    assert.ok(readdirSync(trashFiles(home)).includes('b.bin'));
    const [dryRun, real] = deleteCalls();
    assert.equal(dryRun.args.dryRun, true);
    assert.deepEqual(real.args.paths, [join(home, fixture.pairCopy)]);
    const historyDir = join(home, '.local/share/brisklane/history');
    const sessions = readdirSync(historyDir).filter((n) => n.endsWith('.json')).map((n) => JSON.parse(readFileSync(join(historyDir, n), 'utf8')));
    assert.deepEqual(sessions.map((s) => s.cleanup_type), ['duplicates']);
  });

  it('has the back end refuse a forced last copy and keeps the groups as they were', async () => {
    // The other copies go behind the page's back: the page still shows them, the back end knows.
    rmSync(join(home, fixture.holidayBackup));
    rmSync(join(home, fixture.holidayCopy));
    await fileRow(fixture.holidayOldest).locator('input[type=checkbox]').check();
    await moveMarked();
    assert.equal(await alertDialog().locator('h2').textContent(), 'Delete the copy you are keeping?');
    await alertDialog().getByRole('button', { name: 'Delete anyway' }).click();
    await alertDialog().getByRole('button', { name: 'Move to Trash' }).click();
    const preview = page.getByTestId('trash-preview');
    await preview.getByTestId('preview-count').waitFor();
    await preview.getByRole('button', { name: /Move 1 Item to Trash/ }).click();
    const banner = pane().getByTestId('dup-error');
    await banner.waitFor();
    assert.equal(
      await banner.textContent(),
      `Refusing to delete every copy of '${join(home, fixture.holidayOldest)}': at least one copy must be kept.`,
    );
    await screenshot(page, 'duplicates-refused');
    assert.ok(existsSync(join(home, fixture.holidayOldest)), 'the last copy stays');
    assert.equal(await groupOf(fixture.holidayOldest).getByTestId('dup-file').count(), 3, 'no quiet rescan after a refusal');
    assert.equal(calls.filter((c) => c.cmd === 'scan_duplicates').length, 1);
  });

  it('groups copies by name in name mode', async () => {
    await pane().getByRole('button', { name: 'Scan Settings' }).click();
    await pane().getByRole('button', { name: 'File name' }).click();
    await pane().getByTestId('dup-scan').click();
    await groupOf(fixture.report).waitFor();
    const report = groupOf(fixture.report);
    assert.equal(await report.getByTestId('dup-file').count(), 2);
    await fileRow(fixture.reportCopy).waitFor();
    assert.match(await report.textContent(), /100% name match/);
    const names = calls.filter((c) => c.cmd === 'scan_name_duplicates');
    assert.equal(names.length, 1);
    assert.equal(names[0].args.threshold, 80);
    await screenshot(page, 'duplicates-names');
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    await assertQuietPage(browser, page);
  });
});
