// The main window in other languages: chosen from the toolbar's language menu, the window
// relabels itself at once, tells the back end, and keeps the choice across a reload; Arabic
// turns the layout right to left. Screenshots of each carried language go to artifacts/ so
// clipped or overlapping text can be looked at.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, recordCommands, screenshot, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the end-to-end suite: ${missing}`);

describe('languages of the main window', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeFixtureHome(), { beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  // The toolbar's language button: the menu before the appearance menu, whatever its label.
  const languageButton = () => page.locator('.toolbar > .menu-anchor:nth-last-child(2) > button');

  // Picks `code` from the toolbar's language menu, as a person would.
  const choose = async (code) => {
    await languageButton().click();
    const item = page.getByRole('menuitemradio').filter({ has: page.locator(`span[lang="${code}"]`) });
    await item.click();
    await page.waitForFunction((c) => document.documentElement.lang === c, code);
  };

  // A language whose table the window does not carry yet shows English throughout, the language
  // menu's own label included.
  const carried = async () => (await languageButton().getAttribute('aria-label')) !== 'Language';

  // Texts that run past their box when the box cuts them off.
  const clippedTexts = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('.sidebar .nav-item, .toolbar button, .sidebar h2, .sidebar h3, .page-header-title')]
        .filter((e) => {
          const style = getComputedStyle(e);
          const cuts = style.overflow !== 'visible' || style.textOverflow === 'ellipsis';
          return cuts && e.scrollWidth > e.clientWidth + 1 && e.clientWidth > 0;
        })
        .map((e) => e.textContent.trim()));

  // The text tables the page has fetched, by language.
  const tablesLoaded = () =>
    page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .map((r) => /\/assets\/([a-z]{2})-[\w-]+\.js$/.exec(r.name)?.[1])
        .filter(Boolean),
    );

  it('starts with the English texts alone and fetches a table when its language is chosen', async () => {
    assert.deepEqual(await tablesLoaded(), []);
    await choose('fr');
    assert.deepEqual(await tablesLoaded(), ['fr']);
    await choose('en');
  });

  it('switches to German from the menu, tells the back end and keeps the choice', async () => {
    await choose('de');
    assert.equal(await languageButton().getAttribute('aria-label'), 'Sprache');
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
    const sidebar = page.locator('.sidebar');
    await sidebar.getByRole('button', { name: 'Einstellungen' }).waitFor();
    assert.ok(calls.some((c) => c.cmd === 'set_native_language' && c.args.lang === 'de'), JSON.stringify(calls));
    await screenshot(page, 'language-de');
    assert.deepEqual(await clippedTexts(), []);

    await page.reload();
    await page.locator('.brand-name').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
    await sidebar.getByRole('button', { name: 'Einstellungen' }).waitFor();
    // After the reload the page fetched the German table alone.
    assert.deepEqual(await tablesLoaded(), ['de']);
  });

  it('shows Japanese when its table is carried', async (t) => {
    await choose('ja');
    if (!(await carried())) return t.skip('no Japanese table yet: the window shows English');
    await screenshot(page, 'language-ja');
    assert.deepEqual(await clippedTexts(), []);
  });

  // Russian and Italian run longest in the sidebar and the toolbar.
  for (const code of ['ru', 'it']) {
    it(`shows ${code} without cut-off labels when its table is carried`, async (t) => {
      await choose(code);
      if (!(await carried())) return t.skip(`no ${code} table yet: the window shows English`);
      assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
      await screenshot(page, `language-${code}`);
      assert.deepEqual(await clippedTexts(), []);
    });
  }

  it('lays the window out right to left in Arabic', async (t) => {
    await choose('ar');
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    // Mirrored: the sidebar stands at the right edge, the content to its left.
    const sidebar = await page.locator('.sidebar').boundingBox();
    const viewport = page.viewportSize();
    assert.ok(sidebar.x + sidebar.width > viewport.width - 2, `sidebar at ${JSON.stringify(sidebar)}`);
    if (!(await carried())) return t.skip('no Arabic table yet: the window shows English right to left');
    await screenshot(page, 'language-ar');
    assert.deepEqual(await clippedTexts(), []);
  });

  it('returns to English and left to right', async () => {
    await choose('en');
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
    assert.equal(await languageButton().getAttribute('aria-label'), 'Language');
    await assertQuietPage(browser, page);
  });
});
