// The Browsers view as a person uses it: the scan lists each browser's traces with nothing
// ticked, a running browser's data cannot be chosen, and the chosen cache moves to the Trash
// after the confirmation, under one recorded session.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { endSession, missingPrerequisite, pageViolations, recordCommands, screenshot, startSession, trashFiles } from './harness.mjs';
import { chrome, chromium, historyDir, makePrivacyHome } from './privacy_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the browser sweep: ${missing}`);

describe('browser privacy sweep', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makePrivacyHome(), { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=browser]');
  const card = (name) => pane().locator(`[data-testid=browser-card][data-browser="${name}"]`);

  it('scans on opening and lists each browser with its categories and nothing ticked', async () => {
    await page.locator('.sidebar [data-view=browser]').click();
    await card('Google Chrome').waitFor();
    const errorBanner = pane().getByTestId('browser-error');
    if (await errorBanner.count()) assert.fail(`scan_browser_privacy failed: ${await errorBanner.textContent()}`);
    const categories = (name) => card(name).locator('[data-category]').evaluateAll((rows) => rows.map((r) => r.dataset.category));
    assert.deepEqual(await categories('Google Chrome'), ['history', 'cookies', 'cache', 'local-storage']);
    // Firefox's history shares places.sqlite with the bookmarks: it is shown, with why, and cannot be ticked.
    assert.deepEqual(await categories('Firefox'), ['history', 'cookies', 'local-storage']);
    const kept = card('Firefox').locator('[data-category=history]');
    assert.equal(await kept.getAttribute('data-kept'), 'bookmarks');
    assert.ok(await kept.locator('input').isDisabled());
    assert.match(await kept.textContent(), /stores your bookmarks in the same file as your history/);
    assert.match(await card('Google Chrome').locator('[data-category=cache]').textContent(), /Cache.*16\.4 KB/);
    assert.equal(await pane().locator('input[type=checkbox]:checked').count(), 0, 'nothing is ticked before the user acts');
  });

  it('keeps the running browser that drives this test out of reach', async () => {
    const running = card('Chromium');
    assert.equal(await running.locator('.browser-quit').textContent(), 'Quit Chromium to continue');
    assert.equal(await running.locator('input[type=checkbox]:not([disabled])').count(), 0);
    assert.ok(existsSync(join(home, chromium.cache)));
  });

  it('moves the ticked cache to the Trash after the confirmation, records the sweep and rescans', async () => {
    await card('Google Chrome').locator('[data-category=cache] input').check();
    assert.equal(await pane().locator('.action-footer-summary').textContent(), '1 category selected · 16.4 KB');
    await screenshot(page, 'browser-sweep-selected');
    await pane().getByTestId('browser-sweep').click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), 'Move browser data to the Trash?');
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    const outcome = pane().locator('[data-testid=browser-notice], [data-testid=browser-error]').first();
    await outcome.waitFor();
    assert.equal(await outcome.textContent(), 'Selected browser data moved to Trash (recoverable).');

    const sweep = calls.filter((c) => c.cmd === 'sweep_browser_paths');
    const swept = [chrome.workerCache, chrome.cache, chrome.codeCache];
    assert.deepEqual(sweep.map((c) => c.args.paths), [swept.map((path) => join(home, path))]);
    for (const path of swept) assert.ok(!existsSync(join(home, path)), `${path} left its place`);
    assert.ok(existsSync(join(home, chrome.profile, 'History')), 'history was not chosen and stays');
    const trashed = readdirSync(trashFiles(home));
    for (const name of ['CacheStorage', 'Cache', 'Code Cache']) assert.ok(trashed.includes(name), trashed.join(', '));
    const sessions = readdirSync(historyDir(home)).filter((n) => n.endsWith('.json')).map((n) => JSON.parse(readFileSync(join(historyDir(home), n), 'utf8')));
    assert.deepEqual(sessions.map((s) => [s.cleanup_type, s.deleted_files.length]), [['browser_sweep', 3]]);

    await card('Google Chrome').locator('[data-category=cache]').waitFor({ state: 'detached' });
    assert.equal(calls.filter((c) => c.cmd === 'scan_browser_privacy').length, 2, 'a direct rescan follows the sweep');
    assert.equal(await card('Google Chrome').locator('[data-category=history]').count(), 1);
    assert.equal(await pane().locator('input[type=checkbox]:checked').count(), 0);
    await screenshot(page, 'browser-sweep-done');
  });

  it('left no page error, dialog, policy violation or outside request', async () => {
    assert.deepEqual(browser.record.pageErrors, []);
    assert.deepEqual(browser.record.dialogs, []);
    assert.deepEqual(browser.record.outside, []);
    assert.deepEqual(await pageViolations(page), []);
  });
});
