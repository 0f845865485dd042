// A person's first start: the first-cleanup wizard greets a fresh profile, its quick scan
// recommends the fixture's caches and logs, and "Continue to Cleanup" opens the Junk view with
// the recommendation ready and nothing ticked.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { endSession, missingPrerequisite, pageViolations, screenshot, startSession } from './harness.mjs';
import { makeJunkHome } from './junk_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the first-cleanup flow: ${missing}`);

describe('first-cleanup wizard', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeJunkHome(), { firstRun: true }));
  });

  after(() => endSession({ browser, app, home }));

  const wizard = () => page.getByTestId('first-cleanup-wizard');

  it('greets a fresh profile and recommends the caches and logs the quick scan found', async () => {
    await wizard().waitFor();
    assert.equal(await wizard().locator('h2').textContent(), 'Free up space on your computer');
    assert.equal(await page.evaluate(() => localStorage.getItem('jvq.developerMode')), '0', 'the first start records itself');
    await wizard().getByRole('button', { name: 'Start Quick Scan' }).click();
    const outcome = page.locator('[data-testid=first-cleanup-wizard]:is([data-step=result], [data-step=error])');
    await outcome.waitFor();
    if ((await wizard().getAttribute('data-step')) === 'error') assert.fail(`the quick scan failed: ${await wizard().locator('.hint-error').textContent()}`);
    assert.equal(await wizard().locator('h2').textContent(), 'Start with caches and logs');
    const amount = (await wizard().getByTestId('wizard-amount').textContent()) ?? '';
    assert.match(amount, /^\d[\d.,]* (B|KB|MB) estimated size of recommended items$/);
    await screenshot(page, 'first-cleanup-result');
  });

  it('continues to the Junk view with the recommendation and nothing ticked', async () => {
    await wizard().getByRole('button', { name: 'Continue to Cleanup' }).click();
    await wizard().waitFor({ state: 'detached' });
    const junk = page.locator('[data-pane=junk]');
    assert.equal(await junk.isVisible(), true);
    await junk.locator('.recommended-card').waitFor();
    assert.equal(await junk.locator('input[type=checkbox]:checked').count(), 0, 'nothing is ticked before the user acts');
    assert.equal(await page.evaluate(() => localStorage.getItem('jvq.onboarded')), 'true');
    await screenshot(page, 'first-cleanup-junk');
  });

  it('does not greet again after a reload', async () => {
    await page.reload();
    await page.locator('.brand-name').waitFor();
    await page.locator('[data-pane=insights]').waitFor();
    assert.equal(await wizard().count(), 0);
  });

  it('left no page error, dialog, policy violation or outside request', async () => {
    assert.deepEqual(browser.record.pageErrors, []);
    assert.deepEqual(browser.record.dialogs, []);
    assert.deepEqual(browser.record.outside, []);
    assert.deepEqual(await pageViolations(page), []);
  });
});
