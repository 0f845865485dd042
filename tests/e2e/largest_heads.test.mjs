// Largest Items sorted from its column heads, as a person sorts a table: each head says what it
// sorts by, a click sorts by it (a second click turns the order round) and marks it ▲ or ▼, and
// having sorted by size, name and date earns the sorting badge, announced and recorded.

import assert from 'node:assert/strict';
import { utimesSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, invokeInPage, makeFixtureHome, missingPrerequisite, shownText, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the Largest Items heads: ${missing}`);

const DAY_MS = 86_400_000;
const block = (count) => Buffer.alloc(4096 * count, 'x');

// Three files whose orders by name, size and date all differ.
const files = {
  'Stuff/b-report.pdf': { blocks: 30, ageDays: 10 },
  'Stuff/c-archive.zip': { blocks: 20, ageDays: 30 },
  'Stuff/a-movie.mov': { blocks: 10, ageDays: 20 },
};

function makeLargestHome() {
  const home = makeFixtureHome(Object.fromEntries(Object.entries(files).map(([path, f]) => [path, block(f.blocks)])));
  for (const [path, { ageDays }] of Object.entries(files)) {
    const when = new Date(Date.now() - ageDays * DAY_MS);
    utimesSync(join(home, path), when, when);
  }
  return home;
}

describe('Largest Items column heads', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeLargestHome()));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=largest]');
  const head = (label) => pane().locator('.file-head-sort', { hasText: label });
  // The file rows in the order shown; the folders above them are left out.
  const fileOrder = async () =>
    (await pane().getByTestId('file-row').evaluateAll((rows) => rows.map((r) => r.dataset.path))).filter((p) => Object.keys(files).some((f) => p.endsWith(f))).map((p) => p.split('/').pop());

  it('lists the home folder sorted by size, the Size head marked', async () => {
    await page.locator('.sidebar [data-view=largest]').click();
    await pane().getByTestId('largest-target-home').click();
    await pane().getByTestId('largest-hero-scan').click();
    await pane().locator('[data-testid=largest-table], .scan-failed').first().waitFor();
    assert.equal(await pane().locator('.scan-failed').count(), 0);
    assert.deepEqual(await pane().locator('.file-head-sort').allTextContents(), ['Name', 'Kind', 'Size ▼', 'Last Modified']);
    assert.deepEqual(await fileOrder(), ['b-report.pdf', 'c-archive.zip', 'a-movie.mov']);
  });

  it('names what each head sorts by in its tooltip', async () => {
    for (const [label, tip] of [['Name', 'Sort by name'], ['Kind', 'Sort by kind'], ['Size', 'Sort by size'], ['Last Modified', 'Sort by last modified']]) {
      await head(label).hover();
      const tooltip = page.locator('.fast-tooltip:not([hidden])');
      await tooltip.filter({ hasText: tip }).waitFor();
      assert.equal(await shownText(tooltip), tip);
    }
  });

  it('sorts by the head clicked, turns the order round on a second click, and earns the sorting badge', async () => {
    await head('Name').click();
    assert.deepEqual(await fileOrder(), ['a-movie.mov', 'b-report.pdf', 'c-archive.zip']);
    assert.equal(await head('Name').textContent(), 'Name ▲');
    await head('Name').click();
    assert.deepEqual(await fileOrder(), ['c-archive.zip', 'b-report.pdf', 'a-movie.mov']);
    assert.equal(await head('Name').textContent(), 'Name ▼');
    const earned = page.getByTestId('badge-toast').filter({ hasText: 'Sorter Supreme' });
    assert.equal(await earned.count(), 0, 'no sorting badge before the date was sorted by');

    await head('Last Modified').click();
    assert.deepEqual(await fileOrder(), ['b-report.pdf', 'a-movie.mov', 'c-archive.zip']);
    await earned.waitFor();
    assert.equal(await earned.textContent(), 'Badge earnedSorter Supreme');
    const { body } = await invokeInPage(page, 'get_achievements');
    assert.ok(body.local.includes(9), JSON.stringify(body));
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});
