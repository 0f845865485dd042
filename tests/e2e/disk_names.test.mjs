// Names as the disk has them, in a real Chromium. A file named `invoice` + U+202E + `fdp.exe`
// reads "invoiceexe.pdf" wherever its right-to-left override is left to run: every view of the
// disk map and the palette shows such a name isolated (an element that isolates it, and the canvas
// draws it between U+2068 and U+2069), and the map's "Move to Trash?" dialog writes the override
// out as `\u202E`, so the name reads in the order it is stored. A folder name longer than the
// window is cut in the breadcrumb instead of running off it.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, pointAtMapTile, screenshot, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the spoofed-name flow: ${missing}`);

const MB = 1_000_000;
const RLO = '\u202E';
const INVOICE = `invoice${RLO}fdp.exe`;
const REPORT = `report${RLO}fdp.app`;
const LONG = `Quarterly-results-${'and-more-'.repeat(20)}final`;
// Each above the treemap's 10 MB pooling limit, so each gets a tile of its own.
const fixture = {
  [INVOICE]: Buffer.alloc(13 * MB, 1),
  [REPORT]: Buffer.alloc(12 * MB, 2),
  'Projects/build.bin': Buffer.alloc(11 * MB, 3),
  [`${LONG}/data.bin`]: Buffer.alloc(14 * MB, 4),
};

// How Chromium lays out an element holding a name: whether it isolates it, and its text.
const isolation = (locator) =>
  locator.evaluate((element) => ({ tag: element.tagName, unicodeBidi: getComputedStyle(element).unicodeBidi, text: element.textContent }));

describe('spoofed names', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    // Every text the page hands a canvas, as the canvas gets it.
    ({ home, app, browser, page } = await startSession(makeFixtureHome(fixture), {
      beforeLoad: (p) =>
        p.addInitScript(() => {
          const fillText = CanvasRenderingContext2D.prototype.fillText;
          window.__drawnTexts = [];
          CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
            window.__drawnTexts.push(String(text));
            return fillText.call(this, text, ...rest);
          };
        }),
    }));
  });

  after(() => endSession({ browser, app, home }));

  const map = () => page.locator('[data-pane=treemap]');
  const canvas = () => map().locator('canvas.map-canvas');

  const pointAtTile = (name, limitMs) => pointAtMapTile(page, name, limitMs);

  it('draws the name isolated on the treemap and isolates it in the tooltip', async () => {
    await page.getByRole('button', { name: 'Browse Files by Location' }).click();
    await page.getByRole('button', { name: 'Scan Home', exact: true }).click();
    await page.getByRole('button', { name: 'Continue with limited access' }).click();
    await canvas().waitFor();
    await page.waitForFunction((name) => window.__drawnTexts.includes(`\u2068${name}\u2069`), INVOICE);
    assert.ok(!(await page.evaluate(() => window.__drawnTexts)).some((text) => text.includes(INVOICE) && !text.includes(`\u2068${INVOICE}\u2069`)));
    await pointAtTile(INVOICE);
    assert.deepEqual(await isolation(map().locator('.map-tooltip-name bdi')), { tag: 'BDI', unicodeBidi: 'isolate', text: INVOICE });
    assert.deepEqual(await isolation(map().locator('.map-tooltip-path bdi')), { tag: 'BDI', unicodeBidi: 'isolate', text: join(home, INVOICE) });
    await screenshot(page, 'spoofed-name-treemap');
  });

  it('writes the override out in the map\'s "Move to Trash?" dialog, so the name reads as stored', async () => {
    // The map names a bundle without its ".app"; the dialog shows the whole path.
    const report = await pointAtTile(REPORT.replace(/\.app$/, ''));
    await page.mouse.click(report.x, report.y, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Move to Trash' }).click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    const path = dialog.locator('.confirm-path');
    assert.equal(await path.textContent(), join(home, 'report\\u202Efdp.app'));
    assert.deepEqual(await path.locator('.hidden-character').allTextContents(), ['\\u202E']);
    // Laid out left to right as stored: "fdp" starts right of "report" and "app" ends last.
    const order = await path.locator('bdi').evaluate((bdi) => {
      const text = bdi.textContent;
      const xOf = (needle) => {
        for (const node of [...bdi.childNodes].flatMap((n) => (n.nodeType === Node.TEXT_NODE ? [n] : [...n.childNodes]))) {
          const at = node.textContent.lastIndexOf(needle);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          return range.getBoundingClientRect().left;
        }
        throw new Error(`${needle} not in ${text}`);
      };
      return { report: xOf('report'), fdp: xOf('fdp'), app: xOf('app') };
    });
    assert.ok(order.report < order.fdp && order.fdp < order.app, JSON.stringify(order));
    await screenshot(page, 'spoofed-name-trash-dialog');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
  });

  it('cuts a folder name longer than the window in the breadcrumb, which stays inside the window', async () => {
    const folder = await pointAtTile(LONG);
    await page.mouse.click(folder.x, folder.y);
    const current = map().locator('.map-breadcrumb .crumb.current');
    await current.waitFor();
    assert.equal(await current.textContent(), LONG);
    const fits = await page.evaluate(() => {
      const crumb = document.querySelector('[data-pane=treemap] .map-breadcrumb .crumb.current');
      const bar = crumb.closest('.map-breadcrumb');
      return {
        cut: crumb.scrollWidth > crumb.clientWidth,
        crumbRight: crumb.getBoundingClientRect().right,
        barOverflows: bar.scrollWidth > bar.clientWidth,
        pageOverflows: document.documentElement.scrollWidth > window.innerWidth,
        width: window.innerWidth,
      };
    });
    assert.ok(fits.cut, 'the name is cut');
    assert.ok(fits.crumbRight <= fits.width, JSON.stringify(fits));
    assert.equal(fits.barOverflows, false);
    assert.equal(fits.pageOverflows, false);
    // The whole path is its tooltip (the page's fast tooltips keep it in data-fast-title).
    assert.equal((await current.getAttribute('title')) ?? (await current.getAttribute('data-fast-title')), join(home, LONG));
    await screenshot(page, 'long-name-breadcrumb');
    await map().getByRole('button', { name: 'Back one level' }).click();
    await map().locator('.map-breadcrumb .crumb').first().waitFor();
  });

  it('isolates the name in the sunburst\'s list and in the tree view', async () => {
    await page.getByRole('button', { name: 'Sunburst' }).click();
    const row = map().locator('.sunburst-side-name', { hasText: 'invoice' });
    await row.waitFor();
    assert.deepEqual(await isolation(row), { tag: 'BDI', unicodeBidi: 'isolate', text: INVOICE });
    await screenshot(page, 'spoofed-name-sunburst');
    await page.getByRole('button', { name: 'Tree View' }).click();
    const label = page.locator('[data-pane=treeview] .tree-label', { hasText: 'invoice' });
    await label.waitFor();
    assert.deepEqual(await isolation(label), { tag: 'BDI', unicodeBidi: 'isolate', text: INVOICE });
    await page.getByRole('button', { name: 'Treemap' }).click();
  });

  it('isolates the name and the path of a file the palette finds', async () => {
    await page.keyboard.press('Control+k');
    const palette = page.getByTestId('command-palette');
    await palette.locator('input').fill('invoice');
    const found = palette.locator('.palette-row', { hasText: 'invoice' });
    await found.waitFor();
    assert.deepEqual(await isolation(found.locator('.palette-label')), { tag: 'BDI', unicodeBidi: 'isolate', text: INVOICE });
    assert.deepEqual(await isolation(found.locator('.palette-path')), { tag: 'BDI', unicodeBidi: 'isolate', text: join(home, INVOICE) });
    await screenshot(page, 'spoofed-name-palette');
    await page.keyboard.press('Escape');
  });

  it('left no page error, rejection, dialog, policy violation or outside request', () => assertQuietPage(browser, page));
});
