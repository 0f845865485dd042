// The first complete cleaning flow as a person does it: scan for junk, tick two items, review
// the dry run, move them to the Trash, find the cleanup in History and restore it.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, missingPrerequisite, recordCommands, screenshot, startSession, trashFiles } from './harness.mjs';
import { historyDir, hostileLogName, junkFixture, makeJunkHome } from './junk_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the junk flow: ${missing}`);

// The commands the flow cannot do without; a build that lacks one fails naming it.
const notFound = /Command (\w+) not found/;

describe('junk cleanup flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeJunkHome(), { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const failIfMissing = async (locator, what) => {
    const text = (await locator.textContent()) ?? '';
    const found = notFound.exec(text);
    assert.fail(found ? `the back end does not serve ${found[1]} yet (${what})` : `${what} failed: ${text}`);
  };

  const pane = () => page.locator('[data-pane=junk]');
  const row = (suffix) => pane().getByTestId('junk-item').and(page.locator(`[data-path$="${suffix}"]`));
  const cleanCalls = () => calls.filter((c) => c.cmd === 'clean_junk_items');

  it('scans and lists the fixture junk with nothing ticked and hostile names as text', async () => {
    await page.locator('[data-view=junk]').click();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    const outcome = pane().locator('[data-testid=junk-item], .scan-failed').first();
    await outcome.waitFor();
    if (await pane().locator('.scan-failed').count()) await failIfMissing(pane().locator('.scan-failed'), 'scan_system_junk');
    await row(junkFixture.cacheFolder).waitFor();
    await row(junkFixture.log).waitFor();
    assert.equal(await pane().locator('input[type=checkbox]:checked').count(), 0, 'nothing is ticked before the user acts');
    const hostile = row(`/${hostileLogName}`);
    assert.equal(await hostile.locator('.item-name').textContent(), hostileLogName);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.match(await row(junkFixture.log).locator('.badge').first().textContent(), /^(Safe|Review)$/);
  });

  it('reviews two ticked items in the dry run and moves exactly those to the Trash', async () => {
    await row(junkFixture.cacheFolder).locator('input[type=checkbox]').check();
    await row(junkFixture.log).locator('input[type=checkbox]').check();
    await screenshot(page, 'junk-results');
    await pane().getByTestId('junk-review').click();
    const dialog = page.getByTestId('trash-preview');
    await dialog.locator('[data-testid=preview-count], .preview-error').first().waitFor();
    if (await dialog.locator('.preview-error').count()) await failIfMissing(dialog.locator('.preview-error'), 'clean_junk_items dry run');
    assert.equal(await dialog.getByTestId('preview-count').textContent(), '2');
    assert.deepEqual(await dialog.locator('.preview-group').evaluateAll((groups) => groups.map((g) => g.dataset.group)), ['caches', 'logs']);
    await screenshot(page, 'junk-preview');
    // The sidebar's free space is read again once the real clean went out.
    const diskReadAfterClean = page.waitForRequest(
      (r) => new URL(r.url()).pathname === '/invoke' && JSON.parse(r.postData() ?? '{}').cmd === 'get_disk_usage' && cleanCalls().length >= 2,
    );
    await dialog.getByRole('button', { name: 'Move 2 Items to Trash' }).click();
    const receipt = pane().locator('[data-testid=junk-receipt], [data-testid=junk-error]').first();
    await receipt.waitFor();
    if (await pane().getByTestId('junk-error').count()) await failIfMissing(pane().getByTestId('junk-error'), 'clean_junk_items');
    assert.match(await pane().getByTestId('junk-receipt').textContent(), /2 items moved to Trash/);

    const selected = [join(home, junkFixture.cacheFolder), join(home, junkFixture.log)].sort();
    const [dryRun, real, ...more] = cleanCalls();
    assert.equal(dryRun.args.dryRun, true, 'the dry run comes first');
    assert.deepEqual([...dryRun.args.paths].sort(), selected);
    assert.equal(real.args.dryRun, undefined, 'the real clean carries no dry-run flag');
    assert.deepEqual([...real.args.paths].sort(), selected, 'the real clean carries only the selected paths');
    assert.deepEqual(more, []);

    for (const path of [junkFixture.cacheFolder, junkFixture.log]) assert.ok(!existsSync(join(home, path)), `${path} left its place`);
    const trashed = readdirSync(trashFiles(home));
    assert.ok(trashed.includes('com.example.editor'), trashed.join(', '));
    assert.ok(trashed.includes('app.log'), trashed.join(', '));
    const manifests = readdirSync(historyDir(home)).filter((n) => n.endsWith('.json'));
    const sessions = manifests.map((n) => JSON.parse(readFileSync(join(historyDir(home), n), 'utf8')));
    assert.deepEqual(sessions.map((s) => s.cleanup_type), ['junk']);
    assert.equal(await row(junkFixture.log).count(), 0, 'cleaned items leave the list');
    await diskReadAfterClean;
  });

  it('lists the moved items in the Trash view once the access prompt is put off', async () => {
    // The fixture home has none of the locations that prove Full Disk Access.
    await page.locator('.sidebar [data-view=trash]').click();
    const prompt = page.getByTestId('trash-fda');
    await prompt.waitFor();
    assert.equal(await prompt.locator('h2').textContent(), 'Full Disk Access Needed for Trash');
    await prompt.getByRole('button', { name: 'Not Now' }).click();
    await prompt.waitFor({ state: 'detached' });
    const trash = page.locator('[data-pane=trash]');
    await trash.getByTestId('trash-item').first().waitFor();
    const names = await trash.locator('[data-testid=trash-item] .trash-name').allTextContents();
    for (const name of ['com.example.editor', 'app.log']) assert.ok(names.includes(name), names.join(', '));
    assert.equal(await trash.locator('input[type=checkbox]:checked').count(), 0, 'nothing is ticked before the user acts');
    await page.locator('.sidebar [data-view=junk]').click();
  });

  it('shows the cleanup in History and restores both files once', async () => {
    await pane().getByRole('button', { name: 'View in History' }).click();
    const history = page.locator('[data-pane=history]');
    const session = history.getByTestId('history-session').first();
    await session.waitFor();
    assert.equal(await session.locator('.history-type').textContent(), 'Junk Cleanup');
    assert.match(await session.textContent(), /2 file\(s\) removed/);
    await screenshot(page, 'history');

    await session.getByRole('button', { name: 'Restore Files' }).click();
    const told = page.getByRole('alertdialog');
    await told.waitFor();
    const restoredText = await told.locator('.confirm-message').textContent();
    if (notFound.test(restoredText ?? '')) await failIfMissing(told.locator('.confirm-message'), 'restore_session');
    assert.equal(restoredText, 'Restored all 2 files back to their original locations.');
    await told.getByRole('button', { name: 'OK' }).click();
    await told.waitFor({ state: 'detached' });
    assert.ok(existsSync(join(home, junkFixture.cacheFolder, 'a.bin')));
    assert.ok(existsSync(join(home, junkFixture.log)));
    assert.deepEqual(readdirSync(trashFiles(home)).filter((n) => n === 'app.log' || n === 'com.example.editor'), []);

    await history.getByTestId('history-session').first().getByRole('button', { name: /^Restore (Files|Again)$/ }).click();
    await told.waitFor();
    assert.equal(await told.locator('h2').textContent(), 'Nothing to restore');
    // Both are at their places again: told as back there, not as maybe emptied.
    assert.equal(await told.locator('.confirm-message').textContent(),
      "2 files were already back in their original locations: they had been put back earlier, by the app, from the desktop's Trash or by hand.");
    await told.getByRole('button', { name: 'OK' }).click();
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    await assertQuietPage(browser, page);
  });
});
