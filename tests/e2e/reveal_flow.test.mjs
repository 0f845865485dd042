// "Reveal in Finder" on Chat Attachments rows, as a person uses it on a Linux desktop: the item menu
// of a row hands the item to the desktop's file manager over the session bus, which gets the
// exact path, a name that is not UTF-8 as its own bytes. The file manager is a stand-in on a bus
// of the test's own that records what it was asked.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, missingPrerequisite, screenshot, startSession } from './harness.mjs';
import { chatFixture, makeChatHome } from './devjunk_fixture.mjs';
import { missingBusPrerequisite, startFileManagerStandIn } from './desktop_bus_fixture.mjs';

const missing = missingPrerequisite() ?? missingBusPrerequisite();
if (missing) console.log(`# skipping the reveal flow: ${missing}`);

// "Screenshot café.png" with the é in Latin-1: bytes that are no UTF-8, as an old archive leaves
// them. On the wire the byte travels as U+0000 and its two hexadecimal digits.
const latin1Name = Buffer.concat([Buffer.from('Screenshot caf'), Buffer.from([0xe9]), Buffer.from('.png')]);
const latin1Wire = 'Screenshot caf\u0000E9.png';

describe('reveal in the file manager', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  let fileManager;

  before(async () => {
    home = makeChatHome();
    writeFileSync(Buffer.concat([Buffer.from(join(home, 'Desktop') + '/'), latin1Name]), Buffer.alloc(4096, 's'));
    fileManager = await startFileManagerStandIn();
    ({ app, browser, page } = await startSession(home, { env: { DBUS_SESSION_BUS_ADDRESS: fileManager.address } }));
  });

  after(async () => {
    await endSession({ browser, app, home });
    await fileManager?.stop();
  });

  const pane = () => page.locator('[data-pane=chatattach]');
  // Rows are found by their exact wire path: a CSS selector cannot hold the U+0000 it carries.
  const row = async (wirePath) => {
    const rows = pane().getByTestId('file-row');
    const paths = await rows.evaluateAll((all) => all.map((r) => r.dataset.path));
    const index = paths.indexOf(wirePath);
    assert.notEqual(index, -1, `no row for ${JSON.stringify(wirePath)} among ${JSON.stringify(paths)}`);
    return rows.nth(index);
  };
  const reveal = async (wirePath) => {
    await (await row(wirePath)).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Reveal in Finder' }).click();
  };

  it('lists both screenshots, the one named in Latin-1 shown with a mark', async () => {
    await page.locator('.sidebar [data-view=chatattach]').click();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    await pane().locator('[data-testid=file-row], .scan-failed').first().waitFor();
    assert.equal(await pane().locator('.scan-failed').count(), 0);
    const latin1 = await row(join(home, 'Desktop', latin1Wire));
    assert.match(await latin1.textContent(), /Screenshot caf\uFFFD\.png/);
    await screenshot(page, 'reveal-rows');
  });

  it('hands the file manager the exact bytes of each revealed path', async () => {
    await reveal(join(home, chatFixture.screenshot));
    const [first] = await fileManager.waitForCalls('ShowItems', 1);
    assert.deepEqual(first.paths, [Buffer.from(join(home, chatFixture.screenshot))]);

    await reveal(join(home, 'Desktop', latin1Wire));
    const [, second] = await fileManager.waitForCalls('ShowItems', 2);
    assert.deepEqual(second.paths, [Buffer.concat([Buffer.from(join(home, 'Desktop') + '/'), latin1Name])]);
    assert.match(second.uris[0], /\/Screenshot%20caf%E9\.png$/);
    assert.deepEqual(fileManager.calls.map((c) => c.method), ['ShowItems', 'ShowItems'], 'nothing else was asked of it');
    assert.equal(await pane().getByTestId('chatattach-error').count(), 0);
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
