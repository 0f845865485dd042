// The App Updater as a person uses it: check the fixture apps against the local HTTPS server,
// install the update a maker's feed offers through the stand-in tools, and start and stop a
// Homebrew service through the stand-in brew.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endFixtureSession, missingPrerequisite, screenshot, shownText, startFixtureSession, trashFiles } from './harness.mjs';
import { makeUpdatesFixture, updatesFixture } from './updates_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the App Updater flow: ${missing}`);

const versionOf = (bundle) => /<key>CFBundleShortVersionString<\/key>\s*<string>([^<]*)</.exec(readFileSync(join(bundle, 'Contents/Info.plist'), 'utf8'))?.[1];

describe('App Updater flow', { skip: missing ?? false }, () => {
  const session = {};
  let fixture;
  let page;

  before(async () => {
    fixture = await makeUpdatesFixture();
    ({ page } = await startFixtureSession(fixture, session));
  });

  after(async () => {
    await endFixtureSession(session, fixture);
    await fixture?.stop();
  });

  it('contacts nothing until asked, then lists the update the feed offers and the pending macOS update', async () => {
    await page.locator('.sidebar [data-view=updater]').click();
    const pane = page.locator('[data-pane=updater]');
    await pane.getByText('Check Your Apps for Updates').waitFor();
    assert.deepEqual(fixture.server.requests, []);
    await screenshot(page, 'updater-intro');

    await pane.getByRole('button', { name: 'Check for Updates' }).first().click();
    const row = pane.getByTestId('update-row').filter({ hasText: 'Feed Tool' });
    await row.waitFor();
    assert.match(await row.textContent(), /1\.0 → 2\.0 · Developer site/);
    assert.match(await pane.getByTestId('macos-update-row').textContent(), /macOS Sonoma 14\.6.*14\.6 · macOS · needs a restart/);
    assert.match(await pane.getByTestId('update-row').filter({ hasText: 'Store Tool' }).textContent(), /5\.0 · App Store.*Up to date/);
    assert.equal(await pane.locator('.page-header-subtitle').textContent(), '2 updates available across 3 apps');
    assert.ok(fixture.server.requests.includes('/lookup?bundleId=com.vendor.storetool&entity=macSoftware&country=gb'), fixture.server.requests.join(', '));
    await screenshot(page, 'updater-results');
  });

  it('installs the verified download in place and keeps the old version in the Trash', async () => {
    const pane = page.locator('[data-pane=updater]');
    const row = pane.getByTestId('update-row').filter({ hasText: 'Feed Tool' });
    await row.getByRole('button', { name: 'Update' }).click();
    await row.getByTestId('update-outcome').waitFor({ timeout: 60_000 });
    assert.equal(await row.getByTestId('update-outcome').textContent(), 'Updated to 2.0. The previous version is in the Trash.');
    await screenshot(page, 'updater-installed');

    // The feed's "&amp;" reached the server as one "&": the right file was downloaded.
    assert.ok(fixture.server.requests.includes('/downloads/Feed%20Tool-2.0.zip?channel=stable&arch=arm64'), fixture.server.requests.join(', '));
    assert.equal(versionOf(join(fixture.home, updatesFixture.feedApp)), '2.0');
    assert.equal(versionOf(join(trashFiles(fixture.home), 'Feed Tool.app')), '1.0');
    assert.deepEqual(readdirSync(join(fixture.home, 'Applications')).sort(), ['Feed Tool.app', 'Store Tool.app'], 'no staged copy is left');
    assert.deepEqual(readdirSync(fixture.tempParent), [], 'the temporary folder is gone');

    const data = join(fixture.home, '.local/share/brisklane');
    const actions = readFileSync(join(data, 'actions.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(actions.map(({ action, detail }) => ({ action, detail })), [
      { action: 'update_app', detail: 'Feed Tool: Updated to 2.0. The previous version is in the Trash.' },
    ]);
    const sessions = readdirSync(join(data, 'history')).filter((n) => n.endsWith('.json'));
    assert.equal(sessions.length, 1);
    const cleanup = JSON.parse(readFileSync(join(data, 'history', sessions[0]), 'utf8'));
    assert.equal(cleanup.cleanup_type, 'app_update');
    assert.equal(cleanup.deleted_files[0].trashed_name, 'Feed Tool.app');
  });

  it('starts and stops a Homebrew service through brew', async () => {
    const pane = page.locator('[data-pane=updater]');
    await pane.getByRole('tab', { name: 'Homebrew' }).click();
    const service = pane.getByTestId('homebrew-service').filter({ hasText: 'redis' });
    await service.waitFor();
    assert.equal(await service.locator('span').textContent(), 'redis · none');
    assert.equal(await pane.getByTestId('homebrew-packages').textContent(), 'redis · formula · 7.2.4');

    await service.getByRole('button', { name: 'Start' }).click();
    const confirm = page.getByRole('alertdialog');
    assert.match(await shownText(confirm), /Change the running state of redis\?/);
    await confirm.getByRole('button', { name: 'Start' }).click();
    await service.getByRole('button', { name: 'Stop' }).waitFor();
    assert.equal(await service.locator('span').textContent(), 'redis · started');
    await screenshot(page, 'updater-homebrew');

    await service.getByRole('button', { name: 'Stop' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Stop' }).click();
    await service.getByRole('button', { name: 'Start' }).waitFor();
    const brewCalls = readFileSync(fixture.brewLog, 'utf8').trim().split('\n');
    assert.deepEqual(brewCalls.filter((c) => c.startsWith('services start') || c.startsWith('services stop')), ['services start redis', 'services stop redis']);
    assert.ok(!existsSync(fixture.openLog), 'nothing was handed to the browser');
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    await assertQuietPage(session.browser, page);
  });
});
