// The achievement commands from the page: a badge recorded, a picture saved, and both on disk
// where the application keeps them.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, invokeInPage, makeFixtureHome, missingPrerequisite, openAppPage, openBrowser, startApp } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the achievements smoke test: ${missing}`);

describe('achievement commands from the page', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    home = makeFixtureHome();
    mkdirSync(join(home, 'Downloads'));
    app = await startApp(home);
    browser = await openBrowser(home, app.origin);
    page = await openAppPage(browser, app);
  });

  after(() => endSession({ browser, app, home }));

  it('records a badge once and shows it in the summary', async () => {
    assert.deepEqual(await invokeInPage(page, 'record_achievement', { badge: 5 }), { status: 200, ok: true, body: true });
    assert.deepEqual(await invokeInPage(page, 'record_achievement', { badge: 5 }), { status: 200, ok: true, body: false });
    const summary = await invokeInPage(page, 'get_achievements');
    assert.deepEqual(summary.body.local, [5]);
    assert.deepEqual(summary.body.streak, { current: 0, today: false, waiting: false });
    const stored = JSON.parse(readFileSync(join(home, 'Library/Application Support/com.brisklane.app/achievements.json'), 'utf8'));
    assert.deepEqual(stored.unsent, [5]);
    assert.equal(stored.token, null);
  });

  it('saves a badge picture in Downloads and refuses data that is not PNG', async () => {
    const png = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3]).toString('base64');
    const saved = await invokeInPage(page, 'save_badge_image', { badge: 7, pngBase64: png });
    assert.equal(saved.body, join(home, 'Downloads/Brisklane-badge-7.png'));
    assert.equal(readFileSync(saved.body).toString('base64'), png);
    const refused = await invokeInPage(page, 'save_result_card', { pngBase64: Buffer.from('GIF89a').toString('base64') });
    assert.equal(refused.ok, false);
    assert.equal(refused.body, 'invalid_image');
    await assertQuietPage(browser, page);
  });
});
