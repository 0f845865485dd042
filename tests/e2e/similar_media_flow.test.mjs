// Similar Media and Compress against the real back end: find a family of pictures made by
// Debian's ffmpeg, look at one with the hover preview and the comparison, move the copy to the
// Trash after the dry run, queue a new copy from the item menu and empty the queue into the Trash,
// look at an exact copy in the Duplicate Finder through its hover preview and comparison; then compress two photos with a stand-in sips and stop after the first.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endFixtureSession, makeFixtureHome, missingPrerequisite, screenshot, startFixtureSession, trashFiles } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the similar media flow: ${missing}`);

const ffmpeg = (...args) => execFileSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);

// A test pattern, the same pattern at half size, and an unrelated picture, as BMP files (each
// above the scan's 100 KiB floor).
function makeSimilarFixture() {
  const home = makeFixtureHome();
  const pictures = join(home, 'Pictures');
  mkdirSync(pictures, { recursive: true });
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=800x600', '-frames:v', '1', join(pictures, 'holiday.bmp'));
  ffmpeg('-i', join(pictures, 'holiday.bmp'), '-vf', 'scale=400:300', join(pictures, 'holiday small.bmp'));
  ffmpeg('-f', 'lavfi', '-i', 'mandelbrot=size=800x600', '-frames:v', '1', join(pictures, 'fractal.bmp'));
  const system = mkdtempSync(join(tmpdir(), 'brisklane-e2e-system-'));
  // The stand-in converter answers the size probe at once; a conversion logs its arguments, waits
  // until the test opens its gate, then writes a copy of a tenth of the source's size.
  const sips = join(system, 'fake-sips');
  const log = join(system, 'sips.log');
  const gate = join(system, 'gate');
  writeFileSync(log, '');
  writeFileSync(
    sips,
    `#!/bin/sh\nif [ "$1" = -g ]; then printf '  pixelWidth: 800\\n  pixelHeight: 600\\n'; exit 0; fi\n` +
      `printf '%s\\n' "$*" >> '${log}'\nwhile [ ! -e '${gate}' ]; do sleep 0.05; done\n` +
      `for a; do source=$flag; flag=$out; out=$a; done\nhead -c $(( $(wc -c < "$source") / 10 )) "$source" > "$out"\n`,
  );
  chmodSync(sips, 0o755);
  const fixtureFile = join(system, 'fixture.json');
  writeFileSync(fixtureFile, JSON.stringify({ tools: { sips } }));
  return { home, system, fixtureFile, pictures, sipsLog: () => readFileSync(log, 'utf8'), openGate: () => writeFileSync(gate, '') };
}

describe('similar media and compress flows', { skip: missing ?? false }, () => {
  let fixture;
  const session = {};
  const pane = (id) => session.page.locator(`[data-pane=${id}]`);

  before(async () => {
    fixture = makeSimilarFixture();
    await startFixtureSession(fixture, session);
  });

  after(() => endFixtureSession(session, fixture));

  it('finds the family in Pictures and leaves the unrelated picture out', async () => {
    const { page } = session;
    await page.locator('[data-view=similar]').click();
    await pane('similar').getByRole('button', { name: 'Pictures' }).click();
    await pane('similar').getByTestId('similar-scan-now').click();
    await pane('similar').locator('[data-testid=similar-group], .scan-failed').first().waitFor({ timeout: 120_000 });
    assert.equal(await pane('similar').locator('.scan-failed').count(), 0, await pane('similar').textContent());
    assert.equal(await pane('similar').getByTestId('similar-group').count(), 1);
    assert.deepEqual(await pane('similar').locator('[data-testid=similar-row] .media-name').allTextContents(), ['holiday.bmp', 'holiday small.bmp']);
    assert.equal(await pane('similar').locator('.badge.keep').textContent(), 'KEEP');
  });

  it('shows the hover preview and compares the two pictures side by side', async () => {
    const { page } = session;
    await pane('similar').getByTestId('hover-preview').first().hover();
    await page.locator('.hover-preview-pop img').waitFor();
    assert.match(await page.locator('.hover-preview-pop img').getAttribute('src'), /^data:image\/png;base64,/);
    await screenshot(page, 'similar-hover-preview');
    await page.mouse.move(5, 5);
    await pane('similar').getByTestId('compare-media').click();
    const dialog = page.locator('.media-comparison');
    await dialog.locator('[data-testid=compare-figure] img').nth(1).waitFor();
    assert.equal(await dialog.locator('[data-testid=compare-figure] img').count(), 2);
    await screenshot(page, 'similar-compare');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('moves the ticked copy to the Trash after the dry run and keeps the original', async () => {
    const { page } = session;
    await pane('similar').getByRole('checkbox', { name: 'Select holiday small.bmp' }).check();
    await pane('similar').getByTestId('similar-trash').click();
    const preview = page.getByTestId('trash-preview');
    await preview.getByTestId('preview-count').waitFor();
    assert.equal(await preview.getByTestId('preview-count').textContent(), '1');
    await screenshot(page, 'similar-trash-preview');
    await preview.getByRole('button', { name: 'Move 1 Item to Trash' }).click();
    await pane('similar').getByText('No Similar Media Found').waitFor();
    assert.equal(existsSync(join(fixture.pictures, 'holiday small.bmp')), false);
    assert.equal(existsSync(join(fixture.pictures, 'holiday.bmp')), true);
    assert.ok(readdirSync(trashFiles(fixture.home)).some((name) => name.startsWith('holiday small')));
  });

  it('queues a new copy from the item menu and empties the queue into the Trash', async () => {
    const { page } = session;
    ffmpeg('-i', join(fixture.pictures, 'holiday.bmp'), '-vf', 'scale=400:300', join(fixture.pictures, 'holiday half.bmp'));
    await pane('similar').getByTestId('similar-scan').click();
    const copyRow = pane('similar').getByTestId('similar-row').filter({ hasText: 'holiday half.bmp' });
    await copyRow.waitFor({ timeout: 120_000 });
    await copyRow.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Add to Cleanup List' }).click();
    const queue = pane('similar').getByTestId('cleanup-queue');
    await queue.getByText(join(fixture.pictures, 'holiday half.bmp')).waitFor();
    await copyRow.click({ button: 'right' });
    assert.equal(await page.getByRole('menuitem', { name: 'Already in Cleanup List' }).getAttribute('aria-disabled'), 'true');
    await page.keyboard.press('Escape');
    await screenshot(page, 'similar-cleanup-queue');
    await queue.getByRole('button', { name: 'Delete (1)' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Move to Trash' }).click();
    await pane('similar').getByText('No Similar Media Found').waitFor();
    assert.equal(await queue.count(), 0);
    assert.equal(existsSync(join(fixture.pictures, 'holiday half.bmp')), false);
    assert.ok(readdirSync(trashFiles(fixture.home)).some((name) => name.startsWith('holiday half')));
  });

  it('previews an exact copy in the Duplicate Finder and compares it with the kept file', async () => {
    const { page } = session;
    copyFileSync(join(fixture.pictures, 'holiday.bmp'), join(fixture.pictures, 'holiday copy.bmp'));
    await page.locator('[data-view=duplicates]').click();
    await pane('duplicates').locator('[data-testid=dup-chip][data-path="/"]').click();
    await pane('duplicates').locator('[data-testid=dup-chip][data-path="~/Pictures"]').click();
    await pane('duplicates').getByRole('button', { name: 'Scan Now' }).click();
    const group = pane('duplicates').getByTestId('dup-group').filter({ hasText: 'holiday copy.bmp' });
    await group.waitFor({ timeout: 120_000 });
    await group.getByTestId('hover-preview').nth(1).hover();
    await page.locator('.hover-preview-pop img').waitFor();
    assert.match(await page.locator('.hover-preview-pop img').getAttribute('src'), /^data:image\/png;base64,/);
    await screenshot(page, 'duplicates-hover-preview');
    await page.mouse.move(5, 5);
    await group.getByTestId('compare-media').click();
    const dialog = page.locator('.media-comparison');
    await dialog.locator('[data-testid=compare-figure] img').nth(1).waitFor();
    assert.deepEqual(await dialog.locator('[data-testid=compare-figure] figcaption > div[title]').allTextContents(), ['holiday.bmp', 'holiday copy.bmp']);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('compresses with the stand-in tool and stops after the file it is working on', async () => {
    const { page } = session;
    await page.locator('[data-view=compress]').click();
    for (const name of ['holiday.bmp', 'fractal.bmp']) {
      await pane('compress').getByRole('button', { name: 'Add Files…' }).first().click();
      await page.locator('.page-dialog-filter').first().waitFor();
      assert.deepEqual(await page.locator('.page-dialog-filter').allTextContents(), [
        'Photos and videos (*.jpg, *.jpeg, *.heic, *.heif, *.png, *.tif, *.tiff, *.bmp, *.mov, *.mp4, *.m4v)',
      ]);
      await page.locator('.page-dialog-path').fill(join(fixture.pictures, name));
      await page.locator('.page-dialog').getByRole('button', { name: 'Done' }).click();
      await pane('compress').getByTestId('compress-row').nth(name === 'holiday.bmp' ? 0 : 1).waitFor();
    }
    await pane('compress').getByTestId('compress-run').click();
    await pane('compress').getByTestId('compress-stop').click();
    fixture.openGate();
    await pane('compress').getByTestId('compress-run').waitFor();
    await screenshot(page, 'compress-stopped');
    const results = await pane('compress').getByTestId('compress-result').allTextContents();
    assert.match(results[0], /90% smaller/);
    assert.equal(results[1], 'Photo');
    assert.ok(existsSync(join(fixture.pictures, 'holiday (compressed).heic')));
    assert.equal(fixture.sipsLog().trim().split('\n').length, 1, 'the second file was never converted');
    await assertQuietPage(session.browser, page);
  });
});
