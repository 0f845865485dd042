// Large Files and Largest Items against the real back end. Large Files: the chips narrow the
// scan's result without scanning again, one file goes to the Trash through the confirmation and
// the preview, and the files the chips hid are still listed when the chips change back.
// Largest Items: a folder and a file inside it are selected, the folder alone is previewed and
// removed, and its nested rows leave the table with it.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, recordCommands, screenshot, startSession, trashFiles } from './harness.mjs';

const missing = missingPrerequisite();
if (missing && process.env.CI) throw new Error(`the large files flow cannot run: ${missing}`);
if (missing) console.log(`# skipping the large files flow: ${missing}`);

const MIB = 1024 * 1024;
const DAY_MS = 86_400_000;

const fixture = {
  oldSmall: 'Movies/old-small.mov', // 60 MiB, 400 days old: hidden by "> 100 MB"
  oldBig: 'Movies/old-big.mov', // 120 MiB, 400 days old: the one removed
  newBig: 'Documents/new-big.iso', // 150 MiB, new: hidden by "> 1 year"
  project: 'Projects/run',
  projectData: 'Projects/run/data.bin',
  projectNested: 'Projects/run/logs/trace.bin',
  kept: 'Projects/kept.bin',
  ignoredRun: 'code/app/out', // ignored by the repository's .gitignore: 3 × 40 MiB, no file big enough for Large Files
};

// Allocated without writing (the scan sizes a file by its blocks, so a sparse file would not do).
function allocate(home, path, bytes, ageDays = 0) {
  mkdirSync(join(home, path, '..'), { recursive: true });
  execFileSync('fallocate', ['-l', String(bytes), join(home, path)]);
  const when = new Date(Date.now() - ageDays * DAY_MS);
  utimesSync(join(home, path), when, when);
}

function makeLargeFilesHome() {
  const home = makeFixtureHome();
  allocate(home, fixture.oldSmall, 60 * MIB, 400);
  allocate(home, fixture.oldBig, 120 * MIB, 400);
  allocate(home, fixture.newBig, 150 * MIB);
  allocate(home, fixture.projectData, 30 * MIB);
  allocate(home, fixture.projectNested, 20 * MIB);
  allocate(home, fixture.kept, 10 * MIB);
  mkdirSync(join(home, 'code/app/.git'), { recursive: true });
  writeFileSync(join(home, 'code/app/.gitignore'), 'out/\n');
  for (const name of ['a.bin', 'b.bin', 'c.bin']) allocate(home, `${fixture.ignoredRun}/${name}`, 40 * MIB);
  return home;
}

describe('large files flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeLargeFilesHome(), { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const commands = (name) => calls.filter((c) => c.cmd === name);
  const sessions = () => {
    const dir = join(home, '.local/share/brisklane/history');
    return readdirSync(dir).filter((n) => n.endsWith('.json')).map((n) => JSON.parse(readFileSync(join(dir, n), 'utf8')));
  };

  describe('Large Files', () => {
    const pane = () => page.locator('[data-pane=large]');
    const rowPaths = () => pane().getByTestId('large-table').getByTestId('file-row').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-path')));
    const expectRows = async (paths) => assert.deepEqual([...(await rowPaths())].sort(), paths.map((p) => join(home, p)).sort());

    it('scans once and narrows by the chips without scanning again', async () => {
      await page.locator('.sidebar [data-view=large]').click();
      await pane().getByTestId('large-hero-scan').click();
      await pane().getByTestId('large-table').waitFor();
      await expectRows([fixture.oldSmall, fixture.oldBig, fixture.newBig]);
      assert.deepEqual(commands('scan_large_old_files').map((c) => [c.args.minSizeMb, c.args.minAgeDays, c.args.paths]), [[50, 0, null]]);

      await pane().getByTestId('large-size-100').click();
      await expectRows([fixture.oldBig, fixture.newBig]);
      await pane().getByTestId('large-age-365').click();
      await expectRows([fixture.oldBig]);
      assert.equal(commands('scan_large_old_files').length, 1, 'the chips invoked a scan');
      await screenshot(page, 'large-files-filtered');
    });

    it('moves the selected file to the Trash after the confirmation and the preview', async () => {
      await pane().locator(`[data-testid=file-row][data-path="${join(home, fixture.oldBig)}"] input[type=checkbox]`).check();
      assert.match(await pane().getByTestId('large-selected').textContent(), /^1 selected · /);
      await pane().getByTestId('large-trash').click();
      const confirm = page.getByRole('alertdialog');
      await confirm.waitFor();
      assert.equal(await confirm.locator('h2').textContent(), 'Move 1 file to Trash?');
      await confirm.getByRole('button', { name: 'Move to Trash' }).click();
      const preview = page.getByTestId('trash-preview');
      await preview.getByTestId('preview-count').waitFor();
      assert.equal(await preview.getByTestId('preview-count').textContent(), '1');
      await preview.getByRole('button', { name: /Move 1 Item to Trash/ }).click();
      await pane().getByRole('heading', { name: 'No Matching Files' }).waitFor();

      assert.ok(!existsSync(join(home, fixture.oldBig)));
      assert.ok(readdirSync(trashFiles(home)).includes('old-big.mov'));
      const [dryRun, real] = commands('delete_large_files');
      assert.equal(dryRun.args.dryRun, true);
      assert.deepEqual(real.args.paths, [join(home, fixture.oldBig)]);
      const session = sessions().find((s) => s.cleanup_type === 'large_files');
      assert.ok(session, 'no large_files cleanup session was recorded');
      assert.deepEqual(session.deleted_files.map((f) => f.original_path), [join(home, fixture.oldBig)]);
    });

    it('still lists the files the chips hid once they change back', async () => {
      await pane().getByTestId('large-age-0').click();
      await pane().getByTestId('large-size-50').click();
      await expectRows([fixture.oldSmall, fixture.newBig]);
      assert.equal(commands('scan_large_old_files').length, 1);
      await screenshot(page, 'large-files-after-removal');
    });

    it('finds a git-ignored folder on request and removes it without a preview', async () => {
      const section = pane().getByTestId('large-ignored');
      assert.equal(commands('scan_ignored_folders').length, 0, 'the section scanned before it was asked');
      await section.getByTestId('large-ignored-scan').click();
      const folderRow = section.locator(`[data-testid=file-row][data-path="${join(home, fixture.ignoredRun)}"]`);
      await folderRow.waitFor();
      assert.equal(await section.locator('input[type=checkbox]:checked').count(), 0, 'nothing is ticked for the user');
      await folderRow.locator('input[type=checkbox]').check();
      const dryRunsBefore = commands('delete_large_files').filter((c) => c.args.dryRun === true).length;
      await section.getByTestId('large-ignored-trash').click();
      const confirm = page.getByRole('alertdialog');
      await confirm.waitFor();
      assert.equal(await confirm.locator('h2').textContent(), 'Move the selected folders to Trash?');
      await confirm.getByRole('button', { name: 'Move to Trash' }).click();
      await folderRow.waitFor({ state: 'detached' });
      assert.ok(!existsSync(join(home, fixture.ignoredRun)));
      assert.ok(readdirSync(trashFiles(home)).includes('out'));
      assert.equal(commands('delete_large_files').filter((c) => c.args.dryRun === true).length, dryRunsBefore, 'a preview was asked');
      assert.deepEqual(commands('delete_large_files').at(-1).args.paths, [join(home, fixture.ignoredRun)]);
    });
  });

  describe('Largest Items', () => {
    const pane = () => page.locator('[data-pane=largest]');
    const row = (path) => pane().locator(`[data-testid=file-row][data-path="${join(home, path)}"]`);

    it('removes a folder and its nested rows once', async () => {
      await page.locator('.sidebar [data-view=largest]').click();
      await pane().getByTestId('largest-target-home').click();
      await pane().getByTestId('largest-hero-scan').click();
      await row(fixture.project).waitFor();
      await row(fixture.projectData).waitFor();
      await row(fixture.projectNested).waitFor();

      await row(fixture.project).locator('input[type=checkbox]').check();
      await row(fixture.projectData).locator('input[type=checkbox]').check();
      assert.match(await pane().getByTestId('largest-selected').textContent(), /^1 selected · /, 'the file inside the folder counted twice');
      await pane().getByTestId('largest-trash').click();
      const preview = page.getByTestId('trash-preview');
      await preview.getByTestId('preview-count').waitFor();
      assert.equal(await preview.getByTestId('preview-count').textContent(), '1');
      await preview.getByRole('button', { name: /Move 1 Item to Trash/ }).click();
      await row(fixture.project).waitFor({ state: 'detached' });

      for (const path of [fixture.projectData, fixture.projectNested]) assert.equal(await row(path).count(), 0, `${path} stayed in the table`);
      await row(fixture.kept).waitFor();
      assert.ok(!existsSync(join(home, fixture.project)));
      assert.ok(existsSync(join(home, fixture.kept)));
      const removals = commands('delete_large_files').filter((c) => c.args.dryRun !== true);
      assert.deepEqual(removals.at(-1).args.paths, [join(home, fixture.project)]);
      assert.equal(commands('scan_largest_items').length, 1, 'the table was rebuilt by a new scan');
      await screenshot(page, 'largest-items-after-removal');
    });
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    await assertQuietPage(browser, page);
  });
});
