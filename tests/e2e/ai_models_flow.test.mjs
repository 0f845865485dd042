// Removing one local AI model: the view lists two tags of one model, the user removes one, and
// the weights the other tag still needs stay where they are.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, missingPrerequisite, screenshot, shownText, startSession } from './harness.mjs';
import { historyDir } from './junk_fixture.mjs';
import { makeOllamaHome, ollamaFixture } from './devjunk_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the AI models flow: ${missing}`);

describe('AI models flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeOllamaHome()));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=aimodels]');
  const model = (relative) => pane().locator(`[data-testid=aimodel][data-id="Ollama|${join(home, relative)}"]`);

  it('lists both tags, each sharing its weights', async () => {
    await page.locator('.sidebar [data-view=aimodels]').click();
    await model(ollamaFixture.latest).waitFor();
    assert.equal(await pane().getByTestId('aimodel').count(), 2);
    assert.equal(await model(ollamaFixture.latest).locator('strong').textContent(), 'llama3:latest');
    assert.match(await model(ollamaFixture.small).locator('.aimodels-detail').textContent(), /shares .* with another model, which stays/);
    await screenshot(page, 'aimodels-list');
  });

  it('moves one tag to the Trash and keeps the shared weights', async () => {
    await model(ollamaFixture.latest).getByRole('button', { name: 'Remove…' }).click();
    const confirm = page.getByRole('alertdialog');
    await confirm.waitFor();
    assert.equal(await shownText(confirm.locator('h2')), 'Remove llama3:latest?');
    assert.match(await confirm.locator('.confirm-message').textContent(), /is also used by another model, so it stays/);
    await confirm.getByRole('button', { name: 'Move to Trash' }).click();
    await model(ollamaFixture.latest).waitFor({ state: 'detached' });
    assert.equal(await pane().getByTestId('aimodels-error').count(), 0);

    assert.ok(!existsSync(join(home, ollamaFixture.latest)));
    assert.ok(!existsSync(join(home, ollamaFixture.latestConfig)));
    for (const kept of [ollamaFixture.weights, ollamaFixture.small, ollamaFixture.smallConfig]) assert.ok(existsSync(join(home, kept)), `${kept} stayed`);
    const sessions = readdirSync(historyDir(home)).filter((n) => n.endsWith('.json')).map((n) => JSON.parse(readFileSync(join(historyDir(home), n), 'utf8')));
    assert.deepEqual(sessions.map((s) => [s.cleanup_type, s.deleted_files.map((f) => f.original_path).sort()]), [
      ['ai_models', [join(home, ollamaFixture.latest), join(home, ollamaFixture.latestConfig)].sort()],
    ]);
    assert.equal(await pane().getByTestId('aimodel').count(), 1, 'the list was read again');
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
