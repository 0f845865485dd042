// The Privacy Audit's five tabs against a fixture home: the sources Linux has (recent-item
// lists, the user's privacy database, browser site storage) show their fixture data, the
// macOS-only ones (security tools, Wi-Fi lists, Quick Look) show what the view says for an
// absent source, and the cleanup actions report what happened.

import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { endSession, missingPrerequisite, pageViolations, screenshot, startSession, trashFiles } from './harness.mjs';
import { chrome, hostileName, makePrivacyHome, recentList } from './privacy_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the privacy audit: ${missing}`);

describe('privacy audit', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makePrivacyHome()));
    await page.locator('.sidebar [data-view=privacy]').click();
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=privacy]');
  const openTab = async (name, ready) => {
    await pane().getByRole('tab', { name }).click();
    await pane().locator(ready).first().waitFor();
  };

  it('shows the protections Linux cannot report as unreadable, read-only', async () => {
    await pane().getByTestId('privacy-protections').waitFor();
    const status = (id) => pane().locator(`[data-protection=${id}] td:nth-child(2)`).textContent();
    for (const id of ['sip', 'gatekeeper', 'filevault', 'firewall', 'xprotect', 'xprotect_remediator']) assert.equal(await status(id), "Couldn't read", id);
    assert.equal(await status('security_updates'), 'On');
    assert.match(await pane().locator('.action-note summary').textContent(), /View only\. Manage these protections in System Settings\./);
    await screenshot(page, 'privacy-protections');
  });

  it('lists the recent-documents archive with its names as text', async () => {
    await openTab('Recent Items', '[data-testid=recent-list], [data-testid=empty-state]');
    const row = pane().getByTestId('recent-list');
    assert.equal(await row.count(), 1, await pane().textContent());
    assert.equal(await row.locator('td').first().textContent(), 'Recent Documents');
    assert.equal(await row.locator('td').first().getAttribute('title'), join(home, recentList));
    assert.equal(await row.locator('td').nth(1).textContent(), '3');
    assert.equal(await row.locator('td').nth(2).textContent(), `Budget.numbers, Trip.pdf, ${hostileName}`);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    await pane().getByRole('searchbox', { name: 'Filter' }).fill('trip');
    assert.equal(await row.count(), 1);
    await pane().getByRole('searchbox', { name: 'Filter' }).fill('');
  });

  it('says the Wi-Fi list is unavailable where the system keeps none', async () => {
    await openTab('Wi-Fi History', '[data-testid=empty-state]');
    assert.equal(await pane().locator('.empty-state h2').textContent(), 'Wi-Fi History Unavailable');
    assert.equal(await pane().locator('.empty-state p').textContent(), 'Brisklane can’t read the saved Wi-Fi networks on this system.');
  });

  it('reads the user privacy database with the system tool', async () => {
    await openTab('Permissions', '[data-testid=permission-row], [data-testid=empty-state]');
    const rows = await pane().getByTestId('permission-row').evaluateAll((trs) => trs.map((tr) => [...tr.cells].slice(0, 3).map((c) => c.textContent)));
    assert.deepEqual(rows, [['Camera', 'com.example.Video', '● Allowed'], ['Microphone', 'com.example.Recorder', '○ Denied']]);
    assert.equal(await pane().getByTestId('privacy-hint').count(), 0, 'the absent system database is no refusal');
    await screenshot(page, 'privacy-permissions');
  });

  it('clears a site to the Trash and reports the two resets', async () => {
    // The fixture stores one site, so its row is what the tab must come to show.
    await openTab('Cleanup', '[data-testid=site-row]');
    const site = pane().getByTestId('site-row');
    assert.deepEqual(await site.locator('td').evaluateAll((tds) => tds.slice(0, 3).map((td) => td.textContent)), ['site.test', 'Google Chrome', 'Default']);
    await site.getByRole('button', { name: 'Clear' }).click();
    const result = pane().locator('[data-testid=privacy-result], [data-testid=privacy-error]').first();
    await result.waitFor();
    assert.equal(await result.textContent(), 'Cleared site.test (4.10 KB moved to Trash).');
    assert.ok(!existsSync(join(home, chrome.site)));
    assert.ok(readdirSync(trashFiles(home)).includes('https_site.test_0.indexeddb.leveldb'));
    assert.equal(await pane().getByTestId('site-row').count(), 0);

    await pane().getByRole('button', { name: 'Clear Clipboard' }).click();
    await pane().getByTestId('privacy-result').filter({ hasText: 'Clipboard cleared.' }).waitFor();
    await pane().getByRole('button', { name: 'Reset Cache' }).click();
    const failure = pane().getByTestId('privacy-error');
    await failure.waitFor();
    assert.equal(await failure.textContent(), 'Failed to run qlmanage: No such file or directory (os error 2)');
    await screenshot(page, 'privacy-cleanup');
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    assert.deepEqual(browser.record.pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__rejections ?? []), []);
    assert.deepEqual(browser.record.dialogs, []);
    assert.deepEqual(browser.record.outside, []);
    assert.deepEqual(await pageViolations(page), []);
  });
});
