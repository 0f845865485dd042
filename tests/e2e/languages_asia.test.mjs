// Choosing Japanese, Chinese, Korean or Hindi in Settings: the whole window changes language at
// once, the back end is told for its own texts, the choice outlives a reload and the popover
// page opens in it too.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { endSession, makeFixtureHome, missingPrerequisite, recordCommands, screenshot, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the end-to-end suite: ${missing}`);

// Texts taken from each table: the Settings entry of the sidebar, the heading of the General
// tab and the popover's title.
const languages = [
  { code: 'ja', label: '日本語', nav: '設定', heading: '一般設定', popover: 'Macの健康状態' },
  { code: 'zh', label: '简体中文', nav: '设置', heading: '通用设置', popover: 'Mac 健康状况' },
  { code: 'ko', label: '한국어', nav: '설정', heading: '일반 설정', popover: 'Mac 상태' },
  { code: 'hi', label: 'हिन्दी', nav: 'सेटिंग्ज़', heading: 'सामान्य सेटिंग्ज़', popover: 'Mac की सेहत' },
];

describe('languages of Asia in the web UI', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeFixtureHome(), { beforeLoad: recordCommands(calls) }));
    await page.locator('.sidebar [data-view=settings]').click();
  });

  after(() => endSession({ browser, app, home }));

  const settingsNav = () => page.locator('.sidebar [data-view=settings]');
  const languageSelect = () => page.locator('.settings-field select').filter({ has: page.locator('option[value=ja]') });

  for (const language of languages) {
    it(`switches the open window to ${language.code}`, async () => {
      await languageSelect().selectOption(language.code);
      await page.getByRole('heading', { name: language.heading }).waitFor();
      assert.equal((await settingsNav().textContent())?.trim(), language.nav);
      assert.deepEqual(
        await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, localStorage.getItem('jvq.lang')]),
        [language.code, 'ltr', language.code],
      );
      assert.equal(await languageSelect().locator('option:checked').textContent(), language.label);
      assert.ok(
        calls.some((c) => c.cmd === 'set_native_language' && c.args?.lang === language.code),
        `set_native_language ${language.code} was not sent`,
      );
      await screenshot(page, `asia-language-${language.code}`);
    });
  }

  it('keeps the chosen language across a reload and in the popover', async () => {
    const last = languages.at(-1);
    await page.reload();
    await settingsNav().waitFor();
    assert.equal((await settingsNav().textContent())?.trim(), last.nav);
    assert.equal(await page.evaluate(() => document.documentElement.lang), last.code);

    const popover = await browser.context.newPage();
    await popover.goto(`${app.origin}/health.html`);
    await popover.getByRole('heading', { name: last.popover }).waitFor();
    assert.equal(await popover.evaluate(() => document.documentElement.lang), last.code);
    await popover.close();
    assert.deepEqual(browser.record.pageErrors, []);
  });
});
