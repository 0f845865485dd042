// The applications views as a person uses them: uninstall an app with its leftovers and find the
// cleanup in History, switch off a launch agent, and remove a browser extension.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endFixtureSession, missingPrerequisite, screenshot, shownText, startFixtureSession, trashFiles } from './harness.mjs';
import { appsFixture, makeAppsFixture } from './apps_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the applications flow: ${missing}`);

describe('applications flow', { skip: missing ?? false }, () => {
  const session = {};
  let fixture;
  let page;

  before(async () => {
    fixture = makeAppsFixture();
    ({ page } = await startFixtureSession(fixture, session));
  });

  after(() => endFixtureSession(session, fixture));

  it('lists the fixture app, reviews it with its leftovers and uninstalls it after the confirmation', async () => {
    await page.locator('.sidebar [data-view=uninstaller]').click();
    const pane = page.locator('[data-pane=uninstaller]');
    const row = pane.getByTestId('app-row').filter({ hasText: 'Vendor Tool' });
    await row.waitFor();
    assert.match(await row.textContent(), /v3\.1 · com\.vendor\.tool/);
    assert.equal(await row.locator('img.app-avatar').count(), 1, 'the icon comes from the bundle');
    await screenshot(page, 'uninstaller-list');

    // Dragging the row onto the drop zone inspects the app before anything is removed.
    const zone = pane.getByTestId('app-drop-zone');
    const from = await row.locator('.item-name').boundingBox();
    const to = await zone.boundingBox();
    await page.mouse.move(from.x + 5, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y - 20, { steps: 4 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
    assert.match((await zone.getAttribute('class')) ?? '', /\bhover\b/);
    await page.mouse.up();
    const report = pane.getByTestId('inspection-report');
    await report.waitFor();
    assert.match(await report.textContent(), /Leftovers.*· 2 items/);
    await screenshot(page, 'uninstaller-inspection');
    await report.getByRole('button', { name: 'Dismiss' }).click();

    await row.getByRole('button', { name: 'Review Uninstall…' }).click();
    const review = page.getByTestId('uninstall-review');
    await review.getByTestId('review-leftover').first().waitFor();
    const leftovers = await review.getByTestId('review-leftover').allTextContents();
    assert.deepEqual(leftovers, appsFixture.leftovers.map((p) => join(fixture.home, p)));
    assert.equal(await review.locator('[data-testid=review-leftover] input:checked').count(), 2, 'leftovers start ticked');
    await screenshot(page, 'uninstaller-review');

    await review.getByRole('button', { name: 'Uninstall & Move to Trash' }).click();
    const confirm = page.getByRole('alertdialog');
    assert.match(await shownText(confirm), /Move "Vendor Tool" and 2 leftover item\(s\) to the Trash\?/);
    await confirm.getByRole('button', { name: 'Move to Trash' }).click();
    await review.waitFor({ state: 'detached' });
    await pane.getByText('No Applications Found').waitFor();

    for (const path of [appsFixture.app, ...appsFixture.leftovers]) assert.ok(!existsSync(join(fixture.home, path)), `${path} left its place`);
    const trashed = readdirSync(trashFiles(fixture.home));
    for (const name of ['Vendor Tool.app', 'com.vendor.tool', 'com.vendor.tool.plist']) assert.ok(trashed.includes(name), trashed.join(', '));
  });

  it('shows the uninstall in History', async () => {
    await page.locator('.sidebar [data-view=history]').click();
    const session = page.locator('[data-pane=history]').getByTestId('history-session').first();
    await session.waitFor();
    assert.equal(await session.locator('.history-type').textContent(), 'App Uninstall');
    assert.match(await session.textContent(), /3 file\(s\) removed/);
    await screenshot(page, 'uninstaller-history');
  });

  it('switches the fixture agent off through launchctl and shows the daemon read-only', async () => {
    await page.locator('.sidebar [data-view=startup]').click();
    const pane = page.locator('[data-pane=startup]');
    const agent = pane.getByTestId('startup-item').filter({ hasText: 'com.vendor.agent' });
    await agent.waitFor();
    const daemon = pane.getByTestId('startup-item').filter({ hasText: 'com.vendor.daemon' });
    assert.match(await daemon.textContent(), /System Daemon.*Read-only/);
    await agent.getByRole('button', { name: 'Disable com.vendor.agent' }).click();
    await agent.getByRole('button', { name: 'Enable com.vendor.agent' }).waitFor();
    await screenshot(page, 'background-items');

    const plist = join(fixture.home, appsFixture.agent);
    assert.ok(!existsSync(plist));
    assert.ok(existsSync(`${plist}.disabled`));
    const uid = process.getuid();
    assert.deepEqual(readFileSync(fixture.launchctlLog, 'utf8').trim().split('\n'), [`bootout gui/${uid} ${plist}`]);

    await agent.getByRole('button', { name: 'Enable com.vendor.agent' }).click();
    await agent.getByRole('button', { name: 'Disable com.vendor.agent' }).waitFor();
    assert.equal(readFileSync(fixture.launchctlLog, 'utf8').trim().split('\n').at(-1), `bootstrap gui/${uid} ${plist}`);
  });

  it('removes the fixture extension named through its locales', async () => {
    await page.locator('.sidebar [data-view=extensions]').click();
    const pane = page.locator('[data-pane=extensions]');
    const row = pane.getByTestId('extension-row').filter({ hasText: appsFixture.extensionName });
    await row.waitFor();
    assert.match(await row.textContent(), /Tab Organiser v1\.2.*Google Chrome · Default/);
    await row.locator('input[type=checkbox]').check();
    await screenshot(page, 'extensions');
    await pane.getByRole('button', { name: /^Move to Trash \(/ }).click();
    const confirm = page.getByRole('alertdialog');
    await confirm.getByRole('button', { name: 'Move to Trash' }).click();
    await pane.getByText('Selected extensions moved to the Trash (recoverable).').waitFor();
    await pane.getByText('No Extensions Found').waitFor();
    assert.ok(!existsSync(join(fixture.home, appsFixture.extension)));
    assert.ok(readdirSync(trashFiles(fixture.home)).includes('abcdefghijklmnop'));
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    await assertQuietPage(session.browser, page);
  });
});
