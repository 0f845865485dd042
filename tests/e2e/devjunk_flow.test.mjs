// Developer junk as a developer cleans it: scan a home with projects and tool caches, pick the
// regenerable items, review the diff preview, move them to the Trash and find the cleanup in
// History.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, missingPrerequisite, recordCommands, screenshot, startSession, trashFiles } from './harness.mjs';
import { historyDir } from './junk_fixture.mjs';
import { devJunkFixture, makeDevJunkHome } from './devjunk_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the developer junk flow: ${missing}`);

describe('developer junk flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    // Developer mode: the cleanup is confirmed in the diff preview.
    const developerMode = (opened) =>
      opened.context.addInitScript(() => {
        try {
          localStorage.setItem('jvq.developerMode', '1');
        } catch {
          // about:blank has no storage of its own
        }
      });
    ({ home, app, browser, page } = await startSession(makeDevJunkHome(), { prepareBrowser: developerMode, beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=devjunk]');
  const row = (relative) => pane().locator(`[data-testid=devjunk-item][data-path="${join(home, relative)}"]`);
  const openAll = async () => {
    const closed = pane().locator('.devjunk-toggle[aria-expanded=false]');
    while ((await closed.count()) > 0) await closed.first().click();
  };

  it('lists each item of the fixture once, with nothing ticked', async () => {
    await page.locator('.sidebar [data-view=devjunk]').click();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    await pane().locator('[data-testid=devjunk-item], .scan-failed').first().waitFor();
    assert.equal(await pane().locator('.scan-failed').count(), 0, await pane().locator('.scan-failed').textContent().catch(() => ''));
    await openAll();
    for (const relative of Object.values(devJunkFixture)) await row(relative).waitFor();
    const paths = await pane().locator('[data-testid=devjunk-item]').evaluateAll((rows) => rows.map((r) => r.dataset.path));
    assert.equal(new Set(paths).size, paths.length, 'nothing is listed twice');
    assert.ok(paths.every((p) => !p.startsWith(join(home, 'dev/'))), 'the linked projects folder adds nothing');
    assert.equal(await pane().locator('[data-testid=devjunk-item] input:checked').count(), 0);
    assert.equal(await row(devJunkFixture.dockerDisk).locator('.badge').textContent(), 'Review');
    assert.match(await pane().locator('.devjunk-docker-hint').textContent(), /Quit Docker Desktop/);
    await screenshot(page, 'devjunk-results');
  });

  it('previews the selection as a diff and moves exactly it to the Trash', async () => {
    const picked = [devJunkFixture.target, devJunkFixture.npmCache, devJunkFixture.pycache];
    for (const relative of picked) await row(relative).locator('input[type=checkbox]').check();
    await pane().getByTestId('devjunk-clean').click();
    const dialog = page.getByTestId('diff-preview');
    await dialog.waitFor();
    const removed = await dialog.locator('.diff-del .diff-path').allTextContents();
    assert.deepEqual(removed, [devJunkFixture.target, devJunkFixture.npmCache, devJunkFixture.pycache].map((r) => join(home, r)));
    assert.ok((await dialog.locator('.diff-context').count()) >= 3, 'the unselected items are shown as kept');
    await screenshot(page, 'devjunk-diff');
    await dialog.getByRole('button', { name: 'Execute Deletion' }).click();
    await dialog.waitFor({ state: 'detached' });
    await row(devJunkFixture.target).waitFor({ state: 'detached' });
    assert.equal(await pane().getByTestId('devjunk-error').count(), 0);

    const cleans = calls.filter((c) => c.cmd === 'clean_junk_items');
    assert.equal(cleans.length, 1);
    assert.deepEqual([...cleans[0].args.paths].sort(), picked.map((r) => join(home, r)).sort());
    for (const relative of picked) assert.ok(!existsSync(join(home, relative)), `${relative} left its place`);
    for (const relative of [devJunkFixture.derivedData, devJunkFixture.dockerDisk]) assert.ok(existsSync(join(home, relative)), `${relative} stayed`);
    const trashed = readdirSync(trashFiles(home));
    for (const name of ['target', '_cacache', '__pycache__']) assert.ok(trashed.includes(name), trashed.join(', '));
    const sessions = readdirSync(historyDir(home)).filter((n) => n.endsWith('.json')).map((n) => JSON.parse(readFileSync(join(historyDir(home), n), 'utf8')));
    assert.deepEqual(sessions.map((s) => [s.cleanup_type, s.deleted_files.length]), [['junk', 3]]);
  });

  it('shows the cleanup in History', async () => {
    await page.locator('.sidebar [data-view=history]').click();
    const session = page.locator('[data-pane=history]').getByTestId('history-session').first();
    await session.waitFor();
    assert.equal(await session.locator('.history-type').textContent(), 'Junk Cleanup');
    assert.match(await session.textContent(), /3 file\(s\) removed/);
    await screenshot(page, 'devjunk-history');
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
