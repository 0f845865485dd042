// The page on Linux speaks of the computer it runs on, in every language: the first-run welcome
// names no Mac, and Settings names the interface-size keys the window takes here, Ctrl and
// not Command. Each language is chosen the way the page keeps it, and the welcome shown again
// as to a first start in that language.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, shownText, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the Linux words: ${missing}`);

describe('Linux words and keys in every language', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeFixtureHome(), { firstRun: true }));
  });

  after(() => endSession({ browser, app, home }));

  const wizard = () => page.getByTestId('first-cleanup-wizard');
  const sizeKeys = () => page.locator('[data-pane=settings] label.settings-field', { has: page.locator('option[value=auto]') }).locator('.muted');

  // Reloads the page in `code` as a first start: no developer-mode choice, never onboarded.
  async function firstStartIn(code) {
    await page.evaluate((lang) => {
      localStorage.setItem('jvq.lang', lang);
      for (const key of ['jvq.developerMode', 'jvq.onboarded', 'jvq.fda.skipped']) localStorage.removeItem(key);
    }, code);
    await page.reload();
    await page.waitForFunction((lang) => document.documentElement.lang === lang, code);
    await wizard().waitFor();
  }

  it('greets a first start in English by the computer', async () => {
    await wizard().waitFor();
    assert.equal(await wizard().locator('h2').textContent(), 'Free up space on your computer');
  });

  it('names no Mac in the welcome and Ctrl keys in Settings, in every language', async () => {
    await page.keyboard.press('Escape');
    await wizard().waitFor({ state: 'detached' });
    await page.locator('.sidebar [data-view=settings]').click();
    const languages = await page.locator('[data-pane=settings] select option[lang]').evaluateAll((options) => options.map((o) => o.value));
    assert.equal(languages.length, 12, languages.join(', '));
    const welcomes = new Set();
    for (const code of languages) {
      await firstStartIn(code);
      const welcome = await shownText(wizard().locator('h2'));
      assert.ok(welcome.trim() !== '' && !/Mac/.test(welcome), `${code}: ${welcome}`);
      welcomes.add(welcome);
      await page.keyboard.press('Escape');
      await wizard().waitFor({ state: 'detached' });
      await page.locator('.sidebar [data-view=settings]').click();
      const keys = await shownText(sizeKeys());
      for (const key of ['Ctrl +', 'Ctrl −', 'Ctrl 0']) assert.ok(keys.includes(key), `${code}: ${keys}`);
      assert.ok(!keys.includes('⌘'), `${code}: ${keys}`);
    }
    assert.equal(welcomes.size, languages.length, 'each language has a welcome of its own');
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
