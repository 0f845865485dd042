// Chat media as a person clears it: scan, pick everything the scan listed, confirm, and see each
// conversation folder and the screenshot leave for the Trash without a single refusal.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, missingPrerequisite, screenshot, startSession, trashFiles } from './harness.mjs';
import { historyDir } from './junk_fixture.mjs';
import { chatFixture, makeChatHome } from './devjunk_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the chat attachments flow: ${missing}`);

describe('chat attachments flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeChatHome()));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=chatattach]');

  it('lists every group with nothing ticked', async () => {
    await page.locator('.sidebar [data-view=chatattach]').click();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    await pane().locator('[data-testid=file-row], .scan-failed, [data-testid=empty-state]').first().waitFor();
    const paths = await pane().getByTestId('file-row').evaluateAll((rows) => rows.map((r) => r.dataset.path));
    assert.deepEqual([...paths].sort(), Object.values(chatFixture).map((r) => join(home, r)).sort());
    assert.equal(await pane().locator('[data-testid=file-row] input:checked').count(), 0);
    await screenshot(page, 'chatattach-results');
  });

  it('moves everything it listed to the Trash without a refusal', async () => {
    for (const row of await pane().getByTestId('file-row').all()) await row.locator('input[type=checkbox]').check();
    await pane().getByTestId('chatattach-clean').click();
    const confirm = page.getByRole('alertdialog');
    await confirm.waitFor();
    assert.match(await confirm.locator('.confirm-message').textContent(), /4 items .* from (Messages|WhatsApp|Telegram|Screenshots)(, (Messages|WhatsApp|Telegram|Screenshots)){3} to the Trash/);
    await confirm.getByRole('button', { name: 'Move to Trash' }).click();
    await pane().getByTestId('chatattach-notice').waitFor();
    assert.equal(await pane().getByTestId('chatattach-error').count(), 0);
    for (const relative of Object.values(chatFixture)) assert.ok(!existsSync(join(home, relative)), `${relative} left its place`);
    assert.ok(existsSync(join(home, 'Library/Messages/Attachments')), 'the attachments folder itself stays');
    assert.ok(existsSync(join(home, 'Desktop/notes.txt')));
    const trashed = readdirSync(trashFiles(home));
    assert.ok(trashed.includes('491701234567@s.whatsapp.net'), trashed.join(', '));
    const sessions = readdirSync(historyDir(home)).filter((n) => n.endsWith('.json')).map((n) => JSON.parse(readFileSync(join(historyDir(home), n), 'utf8')));
    assert.deepEqual(sessions.map((s) => [s.cleanup_type, s.deleted_files.length]), [['chat_attachments', 4]]);
    await screenshot(page, 'chatattach-cleaned');
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
