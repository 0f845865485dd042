// Storage Insights as a person uses it: the window opens on it, the analysis shows its phases,
// "Clean safe junk" moves exactly the junk items' removal paths to the Trash, and the Duplicates
// Hub moves the marked copy there and keeps the one it keeps.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  assertQuietPage, endSession, makeFixtureHome, missingPrerequisite, recordCommands, recordEvents, screenshot, startSession, trashFiles,
} from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the insights flow: ${missing}`);

const block = (count, fill) => Buffer.alloc(4096 * count, fill);
const cacheFolder = 'Library/Caches/com.example.editor';
const fixture = {
  [`${cacheFolder}/a.bin`]: block(2, 'a'),
  [`${cacheFolder}/b.bin`]: block(1, 'b'),
  'Library/Logs/app.log': block(1, 'l'),
  'Documents/report.pdf': block(20, 'r'),
  'Desktop/report copy.pdf': block(20, 'r'),
};

// Every phase label the page showed.
function recordPhaseLabels() {
  window.__phaseLabels = [];
  new MutationObserver(() => {
    const label = document.querySelector('[data-testid=insights-phase]')?.textContent;
    if (label && window.__phaseLabels.at(-1) !== label) window.__phaseLabels.push(label);
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

describe('storage insights flow', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  let progress;
  const calls = [];

  before(async () => {
    home = makeFixtureHome(fixture);
    ({ app, browser, page } = await startSession(home, {
      prepareBrowser: (opened) => opened.context.addInitScript(recordPhaseLabels),
      beforeLoad: (p) => {
        recordCommands(calls)(p);
        // The junk scan gives its own targets only to installed applications' caches, which a
        // fixture home without applications cannot have. The report's cache folder item is given
        // its two files as targets on the way to the page, so the flow shows which of the two the
        // view sends: the folder (its path) or the files (its targets).
        // A task command answers "pending" and its reply is fetched from /reply by call name.
        const reportCalls = new Set();
        p.on('request', (request) => {
          if (new URL(request.url()).pathname !== '/invoke') return;
          const body = JSON.parse(request.postData() ?? '{}');
          if (body.cmd === 'get_storage_insights') reportCalls.add(body.call);
        });
        const withTargets = (reply) => {
          if (reply.ok && reply.value && Array.isArray(reply.value.junk_items))
            for (const item of reply.value.junk_items)
              if (item.path === join(home, cacheFolder)) item.targets = [join(home, cacheFolder, 'a.bin'), join(home, cacheFolder, 'b.bin')];
          return reply;
        };
        p.route(/\/(invoke|reply)(\?|$)/, async (route) => {
          const url = new URL(route.request().url());
          const mine =
            url.pathname === '/reply'
              ? reportCalls.has(url.searchParams.get('call'))
              : JSON.parse(route.request().postData() ?? '{}').cmd === 'get_storage_insights';
          if (!mine) return route.continue();
          const response = await route.fetch();
          return route.fulfill({ response, json: withTargets(await response.json()) });
        });
      },
    }));
    // Everything the page hears on "insights://progress".
    progress = await recordEvents(page, 'insights://progress');
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=insights]');

  it('opens on Insights and analyses the home folder through its five phases', async () => {
    assert.equal(await pane().isVisible(), true, 'the window opens on Insights');
    await pane().getByRole('button', { name: 'Analyze Storage' }).click();
    await pane().getByTestId('insights-view').waitFor({ timeout: 60_000 });
    await screenshot(page, 'insights-overview');

    const events = await progress();
    const phases = events.filter((e) => e.sub_total === 0).map((e) => `${e.phase}:${e.completed}`);
    assert.deepEqual([...new Set(phases)], ['duplicates:0', 'junk:1', 'large:2', 'stale:3', 'aggregating:4', 'done:5']);
    assert.ok(events.every((e) => e.total === 5));
    const labels = await page.evaluate(() => window.__phaseLabels);
    assert.ok(labels.length > 0, 'the progress was on screen');
    assert.ok(labels.every((l) => l === 'Starting analysis…' || events.some((e) => e.label === l)), labels.join(' | '));

    const report = calls.filter((c) => c.cmd === 'get_storage_insights');
    assert.equal(report.length, 1);
    assert.equal(typeof report[0].args.scanId, 'string');
    await pane().getByRole('tab', { name: 'Duplicates Hub' }).click();
    assert.equal(await pane().getByTestId('insights-group').count(), 1, 'the two reports form one group');
  });

  it('cleans the safe junk by its targets and the Trash receives exactly those', async () => {
    await pane().getByRole('tab', { name: 'Junk & Caches' }).click();
    const listed = await pane().locator('[data-testid=insights-junk] li').count();
    assert.equal(listed, 2, 'the cache folder and the log');
    await pane().getByTestId('insights-clean-junk').click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Move 2 safe junk items to the Trash\? This is recoverable\./);
    await screenshot(page, 'insights-clean-junk');
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();

    const settled = async (condition) => {
      for (let i = 0; i < 2400 && !condition(); i++) await new Promise((r) => setTimeout(r, 25));
      assert.ok(condition(), 'the page never got there');
    };
    const clean = () => calls.find((c) => c.cmd === 'bulk_clean_category');
    await settled(clean);
    assert.equal(clean().args.categoryType, 'junk');
    assert.deepEqual([...clean().args.paths].sort(), [join(home, cacheFolder, 'a.bin'), join(home, cacheFolder, 'b.bin'), join(home, 'Library/Logs/app.log')].sort());

    // A successful clean runs a new analysis.
    await settled(() => calls.filter((c) => c.cmd === 'get_storage_insights').length === 2);
    await pane().getByRole('button', { name: 'Refresh' }).waitFor({ timeout: 60_000 });
    assert.ok(existsSync(join(home, cacheFolder)), 'the folder itself was not in the request');
    assert.deepEqual(readdirSync(join(home, cacheFolder)), []);
    assert.ok(!existsSync(join(home, 'Library/Logs/app.log')));
    const trashed = readdirSync(trashFiles(home)).sort();
    assert.deepEqual(trashed, ['a.bin', 'app.log', 'b.bin']);
    const historyDir = join(home, '.local/share/brisklane/history');
    const sessions = readdirSync(historyDir)
      .filter((n) => n.endsWith('.json'))
      .map((n) => JSON.parse(readFileSync(join(historyDir, n), 'utf8')));
    assert.deepEqual(sessions.map((s) => [s.cleanup_type, s.status]), [['junk', 'completed']]);
    assert.deepEqual(sessions[0].deleted_files.map((f) => f.original_path).sort(), [...clean().args.paths].sort());
    await screenshot(page, 'insights-after-clean');
  });

  it('moves the marked copy of a duplicate group to the Trash and keeps the kept one', async () => {
    await pane().getByRole('tab', { name: 'Duplicates Hub' }).click();
    const group = pane().getByTestId('insights-group');
    assert.equal(await group.count(), 1);
    await group.getByRole('checkbox', { name: 'Select the copies in this group' }).click();
    await pane().getByTestId('insights-delete-duplicates').click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Move 1 duplicate file to the Trash\?/);
    await dialog.getByRole('button', { name: 'Move to Trash' }).click();

    for (let i = 0; i < 2400 && !calls.some((c) => c.cmd === 'delete_duplicates'); i++) await new Promise((r) => setTimeout(r, 25));
    const request = calls.find((c) => c.cmd === 'delete_duplicates');
    assert.ok(request, 'the page asked to delete the marked copy');
    const copies = [join(home, 'Documents/report.pdf'), join(home, 'Desktop/report copy.pdf')];
    assert.equal(request.args.paths.length, 1);
    assert.ok(copies.includes(request.args.paths[0]), request.args.paths[0]);
    await pane().getByTestId('insights-group').waitFor({ state: 'detached', timeout: 60_000 });

    const [removed] = request.args.paths;
    const kept = copies.find((path) => path !== removed);
    assert.ok(existsSync(kept), 'the kept copy stays');
    assert.ok(!existsSync(removed), 'the marked copy is gone from its folder');
    assert.ok(readdirSync(trashFiles(home)).includes(removed.split('/').at(-1)), 'and is in the Trash');
    const historyDir = join(home, '.local/share/brisklane/history');
    const types = readdirSync(historyDir)
      .filter((n) => n.endsWith('.json'))
      .map((n) => JSON.parse(readFileSync(join(historyDir, n), 'utf8')))
      .map((s) => [s.cleanup_type, s.status]);
    assert.deepEqual(types.sort(), [['duplicates', 'completed'], ['junk', 'completed']]);
    await screenshot(page, 'insights-after-duplicates');
  });

  it('left no page error, rejection, dialog, policy violation or outside request', async () => {
    await assertQuietPage(browser, page);
  });
});
