// Names that are not UTF-8, as Linux allows, in a real Chromium: the disk map, Junk and Duplicates
// show each with the mark that says it is not valid text, clean it by its exact bytes, and History
// puts every one back, names and contents byte for byte as they were on disk.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  assertQuietPage, endSession, eventually, homeBytes, makeFixtureHome, missingPrerequisite, recordCommands, screenshot,
  startSession, trashFiles,
} from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the byte-names flow: ${missing}`);

const MB = 1_000_000;
// Names are written here as Latin-1 text, one character per byte: 'caf\xE9' is the four bytes
// of an old Latin-1 folder. Each byte above 0x7F stands alone in these names, so it is not UTF-8.
const bytesOf = (latin1) => Buffer.from(latin1, 'latin1');
// The wire form the back end sends for such a name: each lone byte as U+0000 and two hex digits.
const wireOf = (latin1) => latin1.replace(/[\x80-\xff]/g, (c) => `\u0000${c.charCodeAt(0).toString(16).toUpperCase()}`);
// What a person reads: each such byte as U+FFFD.
const shownOf = (latin1) => latin1.replace(/[\x80-\xff]/g, '\uFFFD');

const names = {
  cache: '.cache/bad\xFF\xFE',
  folder: 'Movies/caf\xE9',
  film: 'Movies/caf\xE9/film\xFF.mkv',
  kept: 'Documents/caf\xE9/report\xFF.pdf',
  copy: 'Documents/caf\xE9/report\xFE.pdf',
};
const report = Buffer.from(Array.from({ length: 20_000 }, (_, i) => (i * 7) % 251));
const contents = new Map([
  [`${names.cache}/data`, Buffer.alloc(8192, 1)],
  [names.film, Buffer.alloc(12 * MB, 2)],
  [names.kept, report],
  [names.copy, report],
]);

function makeByteNamesHome() {
  const home = makeFixtureHome([
    ...[...contents].map(([name, bytes]) => [bytesOf(name), bytes]),
    ['.cache/fontconfig/cache-8', Buffer.alloc(4096, 3)],
    ['Movies/holiday.mkv', Buffer.alloc(11 * MB, 4)],
  ]);
  // The older copy is the one the view keeps.
  const old = new Date('2020-06-01T12:00:00Z');
  utimesSync(homeBytes(home, bytesOf(names.kept)), old, old);
  return home;
}

// What lies at `name` below `home` now, compared as bytes.
const bytesAt = (home, name) => readFileSync(homeBytes(home, bytesOf(name)));

describe('names that are not UTF-8', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeByteNamesHome(), { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const wire = (name) => `${home}/${wireOf(name)}`;
  const callsOf = (cmd) => calls.filter((c) => c.cmd === cmd && c.args.dryRun !== true);
  // The row among `rows` whose data-path is `path`: a wire path holds U+0000, which no CSS
  // selector can spell.
  const rowAt = async (rows, path, limitMs = 30_000) => {
    const end = Date.now() + limitMs;
    for (;;) {
      const index = (await rows.evaluateAll((all) => all.map((row) => row.dataset.path))).indexOf(path);
      if (index >= 0) return rows.nth(index);
      if (Date.now() > end) assert.fail(`no row for ${JSON.stringify(path)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  };
  // A marked name: the mark, then the text with U+FFFD, and a tooltip that spells the bytes.
  const assertMarked = async (name, latin1) => {
    const mark = name.locator('.not-text-mark');
    assert.equal(await mark.count(), 1);
    assert.match(await mark.getAttribute('title'), /not valid text/);
    assert.equal((await name.textContent()).replace(/[\u2066-\u2069]/g, ''), shownOf(latin1));
  };

  it('shows the folder in the disk map with its mark and moves it to the Trash by its bytes', async () => {
    await page.getByRole('button', { name: 'Browse Files by Location' }).click();
    await page.getByRole('button', { name: 'Scan Home', exact: true }).click();
    await page.getByRole('button', { name: 'Continue with limited access' }).click();
    await page.locator('[data-pane=treemap] canvas.map-canvas').waitFor();
    await page.getByRole('button', { name: 'Tree View' }).click();
    const table = page.locator('[data-pane=treeview] [role=treegrid]');
    await table.locator('[role=row]', { hasText: 'Movies' }).click();
    const row = await rowAt(table.locator('[role=row][data-path]'), wire(names.folder));
    await assertMarked(row.locator('.tree-label'), 'caf\xE9');
    await screenshot(page, 'byte-names-tree-view');
    await row.locator('input[type=checkbox]').check();
    await page.locator('[data-pane=treeview]').getByTestId('tree-trash').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Move to Trash' }).click();
    await eventually(() => callsOf('bulk_clean_category').length === 1);
    assert.deepEqual(callsOf('bulk_clean_category')[0].args, { categoryType: 'manual', paths: [wire(names.folder)] });
    await eventually(() => !existsSync(homeBytes(home, bytesOf(names.folder))));
    assert.ok(existsSync(join(home, 'Movies/holiday.mkv')), 'only the chosen folder went');
    await page.getByRole('button', { name: 'Treemap' }).click();
  });

  it('lists the cache folder in Junk with its mark and cleans exactly it', async () => {
    const pane = page.locator('[data-pane=junk]');
    await page.locator('.sidebar [data-view=junk]').click();
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    const row = await rowAt(pane.getByTestId('junk-item'), wire(names.cache));
    await assertMarked(row.locator('.item-name bdi'), 'bad\xFF\xFE');
    await screenshot(page, 'byte-names-junk');
    await row.locator('input[type=checkbox]').check();
    await pane.getByTestId('junk-review').click();
    const preview = page.getByTestId('trash-preview');
    assert.equal(await preview.getByTestId('preview-count').textContent(), '1');
    await preview.getByRole('button', { name: 'Move 1 Item to Trash' }).click();
    await pane.getByTestId('junk-receipt').waitFor();
    assert.deepEqual(callsOf('clean_junk_items').map((c) => c.args.paths), [[wire(names.cache)]]);
    assert.ok(!existsSync(homeBytes(home, bytesOf(names.cache))));
    assert.ok(existsSync(join(home, '.cache/fontconfig/cache-8')), 'only the ticked item went');
  });

  it('lists the two copies in Duplicates as two marked rows and removes the one ticked', async () => {
    const pane = page.locator('[data-pane=duplicates]');
    await page.locator('.sidebar [data-view=duplicates]').click();
    await pane.locator('[data-testid=dup-chip][data-path="/"]').click();
    await pane.getByRole('button', { name: '+ Add Folder' }).click();
    await page.locator('.page-dialog-path').fill(join(home, 'Documents'));
    await page.locator('.page-dialog-buttons button[type=submit]').click();
    // The dialog's answer reaches the view a moment later; a scan started before it has no folder.
    await pane.locator(`[data-testid=dup-chip][data-path="${join(home, 'Documents')}"][aria-pressed=true]`).waitFor();
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    const rows = pane.getByTestId('dup-file');
    const kept = await rowAt(rows, wire(names.kept));
    const copy = await rowAt(rows, wire(names.copy));
    await assertMarked(kept.locator('.dup-file-name bdi'), 'report\xFF.pdf');
    await assertMarked(copy.locator('.dup-file-name bdi'), 'report\xFE.pdf');
    assert.equal(await kept.locator('.keep-badge').textContent(), 'KEEP');
    await screenshot(page, 'byte-names-duplicates');
    await copy.locator('input[type=checkbox]').check();
    await pane.getByTestId('dup-move').click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Move to Trash' }).click();
    await page.getByTestId('trash-preview').getByRole('button', { name: /Move 1 Item to Trash/ }).click();
    await eventually(() => callsOf('delete_duplicates').length === 1);
    assert.deepEqual(callsOf('delete_duplicates')[0].args.paths, [wire(names.copy)]);
    await eventually(() => !existsSync(homeBytes(home, bytesOf(names.copy))));
    assert.deepEqual(bytesAt(home, names.kept), report, 'the kept copy stays');
  });

  it('shows the names marked in History and restores every one byte for byte', async () => {
    const trashed = readdirSync(Buffer.from(trashFiles(home)), { encoding: 'buffer' });
    for (const name of ['caf\xE9', 'bad\xFF\xFE', 'report\xFE.pdf'])
      assert.ok(trashed.some((entry) => entry.equals(bytesOf(name))), `${shownOf(name)} is not in the Trash by its bytes`);

    await page.locator('.sidebar [data-view=history]').click();
    const sessions = page.locator('[data-pane=history]').getByTestId('history-session');
    await sessions.first().waitFor();
    assert.equal(await sessions.count(), 3);
    await sessions.first().getByRole('button', { name: 'Show Details' }).click();
    await assertMarked(sessions.first().locator('.history-path bdi').first(), `${home}/${names.copy}`);
    await screenshot(page, 'byte-names-history');
    for (let i = 0; i < 3; i += 1) {
      await sessions.nth(i).getByRole('button', { name: 'Restore Files' }).click();
      const told = page.getByRole('alertdialog');
      assert.equal(await told.locator('.confirm-message').textContent(), 'Restored all 1 file back to its original location.');
      await told.getByRole('button', { name: 'OK' }).click();
      await told.waitFor({ state: 'detached' });
    }
    assert.equal(callsOf('restore_session').length, 3);
    for (const [name, bytes] of contents) assert.ok(bytesAt(home, name).equals(bytes), `${shownOf(name)} did not come back as it was`);
    assert.deepEqual(readdirSync(homeBytes(home, 'Movies'), { encoding: 'buffer' }).map(String).sort(), ['caf\uFFFD', 'holiday.mkv']);
    assert.ok(readdirSync(homeBytes(home, 'Movies'), { encoding: 'buffer' }).some((entry) => entry.equals(bytesOf('caf\xE9'))));
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    await assertQuietPage(browser, page);
  });
});
