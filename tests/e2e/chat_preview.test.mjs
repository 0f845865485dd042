// Chat Attachments' Preview column against the real back end: each row has its preview button,
// and hovering the one of a screenshot shows the picture beside the pointer without ticking the
// row, as in the other media lists.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, missingPrerequisite, screenshot, startSession } from './harness.mjs';
import { chatFixture, makeChatHome } from './devjunk_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the chat attachments preview: ${missing}`);

const shot = 'Desktop/Screenshot 2024-01-02 at 10.00.00.png';

// The chat flow's home with a screenshot that is a real picture, drawn by Debian's ffmpeg.
function makeChatPreviewHome() {
  const home = makeChatHome();
  execFileSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=640x400', '-frames:v', '1', join(home, shot)]);
  return home;
}

describe('chat attachments preview', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeChatPreviewHome()));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=chatattach]');
  const row = (relative) => pane().locator(`[data-testid=file-row][data-path="${join(home, relative)}"]`);

  it('gives every listed row a preview in its Preview column', async () => {
    await page.locator('.sidebar [data-view=chatattach]').click();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    await pane().locator('[data-testid=file-row], .scan-failed').first().waitFor();
    assert.equal(await pane().locator('.scan-failed').count(), 0);
    assert.deepEqual(await pane().locator('.file-head > span').allTextContents(), ['', 'Name', 'App', 'Size', 'Preview']);
    const rows = await pane().getByTestId('file-row').count();
    assert.equal(rows, Object.keys(chatFixture).length + 1);
    assert.equal(await pane().getByTestId('file-row').getByTestId('hover-preview').count(), rows);
  });

  it('shows the screenshot beside the pointer on hover, leaving the row unticked', async () => {
    const preview = row(shot).getByTestId('hover-preview');
    assert.equal(await preview.getAttribute('aria-label'), `Preview ${shot.split('/').pop()}`);
    await preview.hover();
    const picture = page.locator('.hover-preview-pop img');
    await picture.waitFor();
    assert.match(await picture.getAttribute('src'), /^data:image\/png;base64,/);
    await screenshot(page, 'chatattach-hover-preview');
    await page.mouse.move(5, 5);
    await picture.waitFor({ state: 'detached' });
    assert.equal(await pane().locator('[data-testid=file-row] input:checked').count(), 0);
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
