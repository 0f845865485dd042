// The platform end to end: the embedded pages load under their policy in a real browser, talk
// to the real back end, and show untrusted names as text.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  endSession, makeFixtureHome, missingPrerequisite, openBrowser, pageViolations, screenshot, sessionHeader, sessionKey, shareSignIn, startApp,
} from './harness.mjs';

const hostileName = '<img src=x onerror=alert(1)>';
const missing = missingPrerequisite();
if (missing) console.log(`# skipping the end-to-end suite: ${missing}`);

describe('web UI platform', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;

  before(async () => {
    home = makeFixtureHome({ [`.Trash/${hostileName}`]: 'hostile fixture\n' });
    app = await startApp(home);
    browser = await openBrowser(home, app.origin);
  });

  after(() => endSession({ browser, app, home }));

  // Nothing a page did may have broken the policy, thrown, opened a dialog or left the machine.
  const assertClean = async (page, allowedViolations = []) => {
    assert.deepEqual(browser.record.pageErrors, []);
    assert.deepEqual(browser.record.dialogs, []);
    assert.deepEqual(browser.record.outside, []);
    assert.deepEqual(await pageViolations(page), allowedViolations);
  };

  it('serves the main page under its policy and runs its scripts', async () => {
    const page = await browser.context.newPage();
    const entry = await page.goto(app.entry);
    assert.ok(entry?.ok(), `entry answered ${entry?.status()}`);
    await page.locator('.brand-name').waitFor();
    // The later tests' tabs are signed in as this one.
    await shareSignIn(browser, app, page);
    assert.equal(await page.title(), 'Brisklane');
    assert.equal(await page.locator('.brand-name').textContent(), 'Brisklane');
    const index = await page.request.get(`${app.origin}/index.html`);
    const policy = index.headers()['content-security-policy'] ?? '';
    assert.match(policy, /default-src 'self'/);
    assert.match(policy, /script-src 'self'[^;]*'sha256-/);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'white');
    await screenshot(page, 'main-window');
    await assertClean(page);
    await page.close();
  });

  it('refuses a script the page did not ship', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${app.origin}/index.html`);
    await page.locator('.brand-name').waitFor();
    const ran = await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
      return window.__inlineRan === true;
    });
    assert.equal(ran, false);
    await page.waitForFunction(() => (window.__violations ?? []).length > 0);
    const violations = await pageViolations(page);
    assert.ok(violations.every((v) => v.startsWith('script-src')), violations.join('\n'));
    await page.close();
  });

  it('serves the popover page', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${app.origin}/health.html`);
    await page.locator('#root > *').first().waitFor();
    assert.equal(await page.title(), 'Mac Health');
    assert.equal(await page.evaluate(() => document.body.className), 'health-body');
    await assertClean(page);
    await page.close();
  });

  it('answers commands through the page\'s own transport', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${app.origin}/index.html`);
    await page.locator('.brand-name').waitFor();
    const call = (cmd, args) =>
      page.evaluate(
        async ([cmd, args, key, header]) => {
          const response = await fetch('/invoke', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', [header]: sessionStorage.getItem(key) },
            body: JSON.stringify({ cmd, args }),
          });
          return { status: response.status, body: await response.json() };
        },
        [cmd, args, sessionKey, sessionHeader],
      );
    const known = await call('get_run_in_background', {});
    assert.equal(known.status, 200);
    assert.deepEqual(Object.keys(known.body), ['ok', 'value']);
    assert.equal(known.body.ok, true);
    assert.equal(typeof known.body.value, 'boolean');
    const unknown = await call('no_such_command', {});
    assert.equal(unknown.body.ok, false);
    assert.equal(typeof unknown.body.error, 'string');
    assert.match(unknown.body.error, /no_such_command/);
    await assertClean(page);
    await page.close();
  });

  it('refuses a call without the session secret', async () => {
    const response = await fetch(`${app.origin}/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: app.origin },
      body: JSON.stringify({ cmd: 'get_run_in_background', args: {} }),
    });
    assert.notEqual(response.status, 200);
  });

  it('shows a hostile file name from the back end as text', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${app.origin}/index.html`);
    await page.locator('[data-view=trash]').click();
    const pane = page.locator('[data-pane=trash]');
    await pane.locator('[data-testid=trash-item], .banner-error, [data-testid=empty-state]').first().waitFor();
    const failure = pane.locator('.banner-error');
    if ((await failure.count()) > 0) assert.fail(`list_trash failed: ${await failure.textContent()}`);
    const item = pane.getByTestId('trash-item').filter({ hasText: hostileName });
    await item.waitFor();
    assert.equal(await item.locator('.trash-name').textContent(), hostileName);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    await screenshot(page, 'hostile-name');
    await assertClean(page);
    await page.close();
  });

  it('answers a shell dialog through the page and writes the chosen file', async () => {
    const page = await browser.context.newPage();
    // The shell registers the event stream before it answers with headers, so once the
    // response is in, a dialog put to the page cannot be lost.
    const stream = page.waitForResponse((r) => new URL(r.url()).pathname === '/events');
    await page.goto(`${app.origin}/index.html`);
    await stream;
    const saved = page.evaluate(async ([key, header]) => {
      const response = await fetch('/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [header]: sessionStorage.getItem(key) },
        body: JSON.stringify({
          cmd: 'save_text_file',
          args: { defaultName: 'report.csv', contents: 'name,size\n', filterName: null, extensions: null },
        }),
      });
      return response.json();
    }, [sessionKey, sessionHeader]);
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    const target = join(home, 'report.csv');
    assert.equal(await dialog.locator('input').inputValue(), 'report.csv');
    await dialog.locator('input').fill(target);
    await screenshot(page, 'save-dialog');
    await dialog.locator('button[type=submit]').click();
    assert.deepEqual(await saved, { ok: true, value: true });
    assert.equal(readFileSync(target, 'utf8'), 'name,size\n');
    assert.equal(await dialog.count(), 0);
    await assertClean(page);
    await page.close();
  });
});
