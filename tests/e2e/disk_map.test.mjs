// The disk map as a person uses it: scan the home folder, drill in by mouse and keyboard, go back
// through the breadcrumb, look at the folder as a sunburst and as a table, preview an item, move
// a folder to the Trash and find a file through the command palette. Names from the disk are
// hostile on purpose and must show as the characters they are.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  assertQuietPage, endSession, eventually, makeFixtureHome, missingPrerequisite, pointAtMapTile, recordCommands,
  screenshot, startSession, trashFiles,
} from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the disk map flow: ${missing}`);

const MB = 1_000_000;
const HOSTILE = '<img src=x onerror=alert(1)>';
const NEWLINE = 'line\nbreak.bin';
// Sizes above the treemap's 10 MB pooling limit, so each of these gets a tile of its own.
const fixture = {
  'Projects/app/build/out.bin': Buffer.alloc(12 * MB, 1),
  'Projects/app/main.c': Buffer.alloc(300_000, 2),
  'Projects/site/video.mp4': Buffer.alloc(11 * MB, 3),
  'Media/big.mov': Buffer.alloc(12 * MB, 4),
  [`${HOSTILE}/payload.bin`]: Buffer.alloc(11 * MB, 5),
  [`notes/${NEWLINE}`]: Buffer.alloc(2 * MB, 6),
  'notes/report-2024.txt': Buffer.alloc(20_000, 7),
};

describe('disk map flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  // Every command the page sends ({cmd, args}), in order.
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeFixtureHome(fixture), { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const map = () => page.locator('[data-pane=treemap]');
  const canvas = () => map().locator('canvas.map-canvas');
  const crumbs = () => map().getByTestId('breadcrumb').locator('.crumb').allTextContents();
  const status = () => map().getByTestId('map-status-text').textContent();
  const callsOf = (cmd) => calls.filter((c) => c.cmd === cmd);
  const live = () => map().getByTestId('map-live').textContent();

  // The map draws when its canvas holds painted pixels.
  const paintedPixels = () =>
    canvas().evaluate((c) => {
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let painted = 0;
      for (let i = 3; i < data.length; i += 16) if (data[i] > 0) painted += 1;
      return painted;
    });

  const pointAtTile = (name, limitMs) => pointAtMapTile(page, name, limitMs);

  it('scans the home folder after the Full Disk Access step and draws the map', async () => {
    await page.getByRole('button', { name: 'Browse Files by Location' }).click();
    // The page takes the tree in its binary form, not as the JSON text other callers get.
    const binaryTree = page.waitForResponse((r) => r.headers()['content-type'] === 'application/x-brisklane-scan-tree');
    await page.getByRole('button', { name: 'Scan Home', exact: true }).click();
    await page.getByRole('button', { name: 'Continue with limited access' }).click();
    await canvas().waitFor();
    assert.equal((await binaryTree).status(), 200);
    await page.waitForFunction(() => document.querySelector('[data-pane=treemap] [data-testid=map-status-text]')?.textContent !== '');
    assert.deepEqual(callsOf('start_scan').map((c) => [c.args.path, c.args.detailed]), [['~', false]]);
    await page.waitForTimeout(400); // the entrance spring settles
    assert.ok((await paintedPixels()) > 1000, 'the canvas is not blank');
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    await pointAtTile(HOSTILE);
    assert.equal(await map().locator('.map-tooltip-path').textContent(), join(home, HOSTILE));
    await screenshot(page, 'disk-map-treemap');
  });

  it('drills two levels, by click and by keyboard, and comes back through the breadcrumb', async () => {
    const projects = await pointAtTile('Projects');
    await page.mouse.click(projects.x, projects.y);
    await page.waitForFunction(() => document.querySelectorAll('[data-pane=treemap] .map-breadcrumb .crumb').length === 2);
    assert.equal((await crumbs())[1], 'Projects');
    await canvas().focus();
    await page.keyboard.press('ArrowRight');
    assert.match(await live(), /^app, folder, 1\d\.\d MB, \d+\.\d percent\. 1 of 2\.$/);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('[data-pane=treemap] .map-breadcrumb .crumb').length === 3);
    assert.deepEqual((await crumbs()).slice(1), ['Projects', 'app']);
    await map().getByRole('button', { name: 'Back one level' }).click();
    assert.deepEqual((await crumbs()).slice(1), ['Projects']);
    await canvas().focus();
    await page.keyboard.press('Backspace');
    assert.equal((await crumbs()).length, 1);
  });

  it('opens Quick Look on Space for the item drilled into', async () => {
    const projects = await pointAtTile('Projects');
    await page.mouse.click(projects.x, projects.y);
    // The click leaves the focus on the canvas, as a person's click does.
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'treemap-canvas');
    await page.keyboard.press('Space');
    await eventually(() => callsOf('quicklook_preview').length > 0);
    assert.deepEqual(callsOf('quicklook_preview').map((c) => c.args.path), [join(home, 'Projects')]);
    // Where no previewer is installed the failure is the banner, which the user can close.
    const banner = page.getByTestId('shell-error');
    if (await banner.waitFor({ timeout: 2_000 }).then(() => true, () => false)) await banner.getByRole('button', { name: 'Close' }).click();
  });

  it('shows the same folder as a sunburst and as a table, names still as text', async () => {
    await page.getByRole('button', { name: 'Sunburst' }).click();
    const sunburst = map().getByTestId('sunburst-canvas');
    await sunburst.waitFor();
    await page.waitForTimeout(700); // rings grow in
    await map().getByTestId('breadcrumb').locator('.crumb').first().click();
    await page.waitForTimeout(700);
    const side = map().locator('.sunburst-side-name');
    assert.ok((await side.allTextContents()).includes(HOSTILE));
    await screenshot(page, 'disk-map-sunburst');
    await page.getByRole('button', { name: 'Treemap' }).click();
    await canvas().waitFor();
    await page.getByRole('button', { name: 'Tree View' }).click();
    const table = page.locator('[data-pane=treeview] [role=treegrid]');
    await table.waitFor();
    const labels = await table.locator('.tree-label').allTextContents();
    assert.ok(labels.includes(HOSTILE), labels.join(' | '));
    await table.locator('[role=row]', { hasText: 'notes' }).click();
    await table.locator('.tree-label', { hasText: 'break.bin' }).waitFor();
    assert.ok((await table.locator('.tree-label').allTextContents()).includes(NEWLINE));
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    await screenshot(page, 'disk-map-treeview');

    // Ticked in the table, an item leaves as a manual removal, and the map scans again.
    const scans = callsOf('start_scan').length;
    await table.locator('[role=row]', { hasText: 'Media' }).locator('input[type=checkbox]').check();
    await page.locator('[data-pane=treeview]').getByTestId('tree-trash').click();
    const dialog = page.getByRole('alertdialog');
    // The question and the note under it, with the empty line between them as drawn.
    assert.equal(
      await dialog.locator('#confirm-message').innerText(),
      'Move 1 selected item to the Trash?\n\nItems go to the system Trash and can be restored until you empty it.',
    );
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await eventually(() => callsOf('start_scan').length > scans);
    assert.deepEqual(callsOf('bulk_clean_category').map((c) => c.args), [{ categoryType: 'manual', paths: [join(home, 'Media')] }]);
    assert.equal(callsOf('clean_junk_items').length, 0);
    assert.ok(!existsSync(join(home, 'Media')));
    await page.getByRole('button', { name: 'Treemap' }).click();
  });

  it('moves a folder to the Trash after the confirmation and lowers the sizes above it without scanning again', async () => {
    const projects = await pointAtTile('Projects');
    await page.mouse.click(projects.x, projects.y);
    await canvas().focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter'); // app
    await page.waitForFunction(() => document.querySelectorAll('[data-pane=treemap] .map-breadcrumb .crumb').length === 3);
    const appBefore = await status();
    await page.keyboard.press('ArrowRight');
    assert.match(await live(), /^build, folder/);
    await page.keyboard.press('Enter'); // build
    await page.waitForFunction(() => document.querySelectorAll('[data-pane=treemap] .map-breadcrumb .crumb').length === 4);
    const scansBefore = callsOf('start_scan').length;
    await map().getByTestId('map-trash').click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Projects\/app\/build/);
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-pane=treemap] .map-breadcrumb .crumb').length === 3);
    assert.deepEqual(callsOf('move_to_trash').map((c) => c.args.path), [join(home, 'Projects/app/build')]);
    assert.notEqual(await status(), appBefore);
    // The home scan lists no file below 1 MiB: what is left of app is counted, not listed.
    assert.match(await status(), /^30\d KB • 0 items$/);
    await map().getByTestId('breadcrumb').locator('.crumb').first().click();
    assert.match(await status(), /^3\d\.\d MB • /);
    assert.equal(callsOf('start_scan').length, scansBefore, 'no rescan');
    assert.ok(!existsSync(join(home, 'Projects/app/build')));
    assert.ok(readdirSync(trashFiles(home)).includes('build'));
    const historyDir = join(home, '.local/share/brisklane/history');
    const sessions = readdirSync(historyDir).filter((n) => n.endsWith('.json')).map((n) => JSON.parse(readFileSync(join(historyDir, n), 'utf8')));
    // The table's removal and this one, both recorded as what they were.
    assert.deepEqual(sessions.map((s) => s.cleanup_type), ['manual', 'manual']);
    await page.locator('.sidebar [data-view=history]').click();
    const session = page.locator('[data-pane=history]').getByTestId('history-session').first();
    await session.waitFor();
    assert.equal(await session.locator('.history-type').textContent(), 'Manual Removal');
  });

  it('finds a file by name in the command palette and reveals it, names as text', async () => {
    await page.keyboard.press('Control+k');
    const palette = page.getByTestId('command-palette');
    await palette.waitFor();
    await palette.locator('input').fill('onerror');
    await palette.locator('.palette-row .palette-label', { hasText: 'onerror' }).first().waitFor();
    assert.ok((await palette.locator('.palette-label').allTextContents()).includes(HOSTILE));
    await palette.locator('input').fill('report-2024');
    const row = palette.locator('.palette-row', { hasText: 'report-2024.txt' });
    await row.waitFor();
    await row.click();
    await eventually(() => callsOf('reveal_in_finder').length > 0);
    assert.deepEqual(callsOf('reveal_in_finder').map((c) => c.args.path), [join(home, 'notes/report-2024.txt')]);
    assert.equal(await palette.count(), 1, 'revealing leaves the palette open');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    const searches = callsOf('search_files');
    assert.ok(searches.every((c) => typeof c.args.scanId === 'string'));
  });

  it('left no page error, rejection, dialog, policy violation or outside request', () => assertQuietPage(browser, page));
});
