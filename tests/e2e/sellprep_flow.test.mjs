// The Sell or Give Away checklist: the user ticks steps, reloads the window, and finds the ticks
// and the next step as they left them; a settings pane that cannot open here says so.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, screenshot, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the sell-preparation flow: ${missing}`);

describe('Sell or Give Away flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeFixtureHome()));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=sellprep]');
  const step = (id) => pane().locator(`[data-step=${id}]`);
  const openView = async () => {
    await page.locator('.sidebar [data-view=sellprep]').click();
    await step('backup').waitFor();
    // The machine's state has arrived once the backup step carries its note.
    await step('backup').locator('.sellprep-note').waitFor();
  };

  it('ticks two steps and moves the next step on', async () => {
    await openView();
    assert.match(await step('backup').getAttribute('class'), /is-next/);
    await step('backup').getByRole('button', { name: "I've done this" }).click();
    await step('findmy').getByRole('button', { name: "I've done this" }).click();
    assert.equal(await pane().getByTestId('sellprep-count').textContent(), '2 of 8 steps done');
    assert.equal(await pane().getByTestId('sellprep-next').textContent(), 'Next: Sign out of your Apple Account');
    assert.equal(await page.evaluate(() => localStorage.getItem('sellprep.done')), '["backup","findmy"]');
  });

  it('keeps the ticks across a reload of the window', async () => {
    await page.reload();
    await page.locator('.brand-name').waitFor();
    await openView();
    assert.match(await step('backup').getAttribute('class'), /is-done/);
    assert.match(await step('findmy').getAttribute('class'), /is-done/);
    assert.match(await step('signout').getAttribute('class'), /is-next/);
    assert.doesNotMatch(await step('apps').getAttribute('class'), /is-done/);
    assert.equal(await pane().getByTestId('sellprep-count').textContent(), '2 of 8 steps done');
    // This machine keeps no Time Machine backups and has no account listing.
    assert.equal(await step('backup').locator('.sellprep-note').textContent(), 'No Time Machine backup found');
    await screenshot(page, 'sellprep-after-reload');
  });

  it('says when a settings pane cannot be opened, and changes nothing', async () => {
    await step('signout').getByRole('button', { name: 'Open Apple Account settings' }).click();
    const banner = pane().getByRole('alert');
    await banner.waitFor();
    assert.match(await banner.textContent(), /Couldn't open Settings/);
    assert.equal(await page.evaluate(() => localStorage.getItem('sellprep.done')), '["backup","findmy"]');
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
