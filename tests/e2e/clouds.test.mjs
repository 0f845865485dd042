// The two cloud views as a person uses them: Other Clouds measures a Dropbox and a OneDrive
// folder in HOME and changes nothing; the iCloud view lists the downloaded files of iCloud Drive
// (a file with a length and no allocated block frees nothing and is left out) and reports what the removal of a
// downloaded copy did. This machine has no tool that evicts, so the file stays and the view says so.

import assert from 'node:assert/strict';
import { closeSync, openSync, statSync, ftruncateSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, recordCommands, screenshot, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the cloud views: ${missing}`);

const drive = 'Library/Mobile Documents/com~apple~CloudDocs';
const bytes = (n) => 'x'.repeat(n);
const files = {
  'Dropbox/report.pdf': bytes(40960),
  'Dropbox/photos/beach.jpg': bytes(12288),
  'OneDrive/notes.docx': bytes(20480),
  [`${drive}/movie.mov`]: bytes(65536),
  [`${drive}/Documents/letter.txt`]: bytes(8192),
};

// Only the sizes this test's files reach: two decimals below 10 KB, one below 100 KB.
const kilobytes = (n) => `${(n / 1000).toFixed(n < 10_000 ? 2 : 1)} KB`;

describe('cloud views', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];
  const allocated = (...paths) => paths.reduce((sum, path) => sum + statSync(join(home, path)).blocks * 512, 0);

  before(async () => {
    home = makeFixtureHome(files);
    const sparse = openSync(join(home, drive, 'online-only.pages'), 'w');
    ftruncateSync(sparse, 500_000);
    closeSync(sparse);
    ({ app, browser, page } = await startSession(home, { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  it('Other Clouds lists the Dropbox and OneDrive folders with what they hold on this machine', async () => {
    await page.locator('.sidebar [data-view=clouds]').click();
    const pane = page.locator('[data-pane=clouds]');
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    const provider = (kind) => pane.locator(`[data-testid=clouds-provider][data-kind=${kind}]`);
    await provider('dropbox').waitFor();
    assert.deepEqual(await pane.locator('[data-testid=clouds-provider]').evaluateAll((s) => s.map((e) => e.dataset.kind)), ['dropbox', 'one_drive']);

    const dropbox = allocated('Dropbox/report.pdf', 'Dropbox/photos/beach.jpg');
    const oneDrive = allocated('OneDrive/notes.docx');
    assert.equal(await provider('dropbox').locator('.cloud-provider-size').textContent(), kilobytes(dropbox));
    assert.equal(await provider('dropbox').locator('.cloud-root-meta').textContent(), `${kilobytes(dropbox)} on this Mac · 2 downloaded`);
    assert.equal(await provider('one_drive').locator('.cloud-provider-size').textContent(), kilobytes(oneDrive));
    assert.deepEqual(await provider('dropbox').locator('[data-testid=clouds-largest] .cloud-name').allTextContents(), ['report.pdf', 'beach.jpg']);
    assert.equal(await pane.locator('.page-header-subtitle').textContent(), `${kilobytes(dropbox + oneDrive)} downloaded across your connected cloud services`);
    await screenshot(page, 'other-clouds');
    assert.equal(calls.filter((c) => c.cmd !== 'scan_cloud_providers' && /evict|trash|clean|delete/.test(c.cmd)).length, 0, 'nothing is changed');
  });

  it('the iCloud view lists the downloaded files only and reports an eviction the system could not do', async () => {
    await page.locator('.sidebar [data-view=cloud]').click();
    const pane = page.locator('[data-pane=cloud]');
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.getByTestId('icloud-files').waitFor();
    await pane.getByRole('button', { name: /^Size/ }).click();
    assert.deepEqual(await pane.locator('[data-testid=icloud-file] .cloud-name').allTextContents(), ['movie.mov', 'letter.txt']);

    const movie = join(home, drive, 'movie.mov');
    await pane.locator(`[data-testid=icloud-file][data-path="${movie}"]`).click();
    const amount = kilobytes(allocated(`${drive}/movie.mov`));
    await pane.getByTestId('icloud-evict').click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), 'Move to iCloud (evict local copy)?');
    assert.match(await dialog.textContent(), new RegExp(`downloaded copy of 1 file from this Mac, freeing about ${amount.replace('.', '\\.')} of local space`));
    await screenshot(page, 'icloud-evict-dialog');
    await page.keyboard.press('Enter');

    const error = pane.getByTestId('icloud-error');
    await error.waitFor();
    assert.equal(await error.textContent(), '1 file could not be removed from this Mac. Check its sync status and try again.');
    assert.deepEqual(calls.filter((c) => c.cmd === 'evict_icloud_paths').map((c) => c.args.paths), [[movie]]);
    assert.equal(statSync(movie).size, 65536, 'the downloaded copy is still here');
    assert.equal(await pane.getByTestId('icloud-note').count(), 0, 'nothing succeeded, so no success note');
    await screenshot(page, 'icloud-evict-outcome');
  });

  it('left no page error, dialog, policy violation or outside request', async () => {
    await assertQuietPage(browser, page);
  });
});
