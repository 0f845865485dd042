// Badges and the review prompt as a user meets them: a Developer Junk scan and cleanup and a
// disk-map scan earn their badges, which the Badges view shows and still shows after a reload;
// the cleanup that meets the review rules brings the review card, and after "Don’t ask again"
// the next cleanup does not.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  assertQuietPage, endFixtureSession, endSession, eventually, makeFixtureHome, missingPrerequisite, recordCommands,
  screenshot, startFixtureSession, startSession,
} from './harness.mjs';
import { makeCertificates, startServer } from './updates_fixture.mjs';
import { devJunkFixture, makeDevJunkHome } from './devjunk_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the badges flow: ${missing}`);

const DAY_MS = 86_400_000;
// Developer Junk scans earn "Code Janitor", "Container Scout" and "Xcode Archaeologist".
const DEV_JUNK_BADGES = [16, 17, 18];

describe('badges and the review prompt', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  const calls = [];

  before(async () => {
    // Developer mode confirms in the diff preview. One cleanup four days ago freed 2 GB, so the
    // next one meets every rule of the review prompt (the record is seeded once, not on reload).
    const seedProfile = (opened) =>
      opened.context.addInitScript((firstClean) => {
        try {
          localStorage.setItem('jvq.developerMode', '1');
          if (localStorage.getItem('jvq.reviewPrompt') === null)
            localStorage.setItem('jvq.reviewPrompt', JSON.stringify({ cleans: 1, freed: 2e9, firstClean, asks: 0, lastAsked: null, done: false }));
        } catch {
          // about:blank has no storage of its own
        }
      }, Date.now() - 4 * DAY_MS);
    ({ home, app, browser, page } = await startSession(makeDevJunkHome(), { prepareBrowser: seedProfile, beforeLoad: recordCommands(calls) }));
  });

  after(() => endSession({ browser, app, home }));

  const pane = () => page.locator('[data-pane=devjunk]');
  const row = (relative) => pane().locator(`[data-testid=devjunk-item][data-path="${join(home, relative)}"]`);
  const reviewCard = () => page.locator('[data-corner-card=review]');
  const reviewRecord = () => page.evaluate(() => JSON.parse(localStorage.getItem('jvq.reviewPrompt') ?? 'null'));
  const stored = () => JSON.parse(readFileSync(join(home, '.local/share/brisklane/achievements.json'), 'utf8'));
  const openAll = async () => {
    const closed = pane().locator('.devjunk-toggle[aria-expanded=false]');
    while ((await closed.count()) > 0) await closed.first().click();
  };
  const clean = async (relative) => {
    await row(relative).locator('input[type=checkbox]').check();
    await pane().getByTestId('devjunk-clean').click();
    const dialog = page.getByTestId('diff-preview');
    await dialog.getByRole('button', { name: 'Execute Deletion' }).click();
    await dialog.waitFor({ state: 'detached' });
    await row(relative).waitFor({ state: 'detached' });
    assert.ok(!existsSync(join(home, relative)), `${relative} left its place`);
  };
  const earnedTiles = (view) =>
    view.locator('.badge-tile.earned').evaluateAll((tiles) => tiles.map((t) => Number(t.dataset.badge)));

  it('earns the Developer Junk badges with a scan, announced by the toast', async () => {
    await page.locator('.sidebar [data-view=devjunk]').click();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    await pane().locator('[data-testid=devjunk-item], .scan-failed').first().waitFor();
    assert.equal(await pane().locator('.scan-failed').count(), 0);
    // The start view's own badge can still be showing when the scan's arrive, which replace it.
    const toast = page.getByTestId('badge-toast').filter({ hasText: /Code Janitor|Container Scout|Xcode Archaeologist/ });
    await toast.waitFor();
    assert.match(await toast.textContent(), /^Badge earned(Code Janitor|Container Scout|Xcode Archaeologist)$/);
    await eventually(() => existsSync(join(home, '.local/share/brisklane/achievements.json')) && DEV_JUNK_BADGES.every((id) => String(id) in stored().badges));
    // The scan is counted for the streak after its badges.
    await eventually(() => calls.some((c) => c.cmd === 'record_achievement_scan'));
  });

  it('brings the review card after the cleanup that meets the rules', async () => {
    await openAll();
    await clean(devJunkFixture.target);
    await reviewCard().waitFor();
    assert.equal(await reviewCard().locator('h2').textContent(), 'Is Brisklane helping?');
    assert.deepEqual(await reviewRecord().then((r) => [r.cleans, r.asks]), [2, 1]);
    await screenshot(page, 'badges-review-card');
    await reviewCard().getByRole('button', { name: 'Don’t ask again' }).click();
    await reviewCard().waitFor({ state: 'detached' });
    assert.equal((await reviewRecord()).done, true);
  });

  it('earns "First Byte" and "Hidden Treasures" with a disk-map scan of the home folder', async () => {
    await page.getByRole('button', { name: 'Browse Files by Location' }).click();
    await page.getByRole('button', { name: 'Scan Home', exact: true }).click();
    await page.getByRole('button', { name: 'Continue with limited access' }).click();
    await page.locator('[data-pane=treemap] canvas').first().waitFor();
    // The home holds ".npm" and ".Trash"; a home scan is not a folder of one's own choice.
    await eventually(() => [1, 25].every((id) => String(id) in stored().badges));
    assert.ok(!('49' in stored().badges));
  });

  it('shows the earned badges in the Badges view, and again after a reload', async () => {
    await page.locator('.sidebar [data-view=badges]').click();
    const view = page.locator('[data-pane=badges]');
    await view.locator('.badge-tile.earned').first().waitFor();
    assert.deepEqual((await earnedTiles(view)).filter((id) => [1, 25, ...DEV_JUNK_BADGES].includes(id)), [1, 16, 17, 18, 25]);
    assert.equal(await view.locator('[data-badge="13"]').getAttribute('class'), 'badge-tile', 'a badge not earned stays locked');
    await view.locator('[data-badge="16"]').click();
    const detail = page.getByTestId('badge-detail');
    assert.match(await detail.textContent(), /Code Janitor.*Earned on/);
    await screenshot(page, 'badges-view');
    await detail.getByRole('button', { name: 'Close' }).click();

    await page.reload();
    await page.locator('.brand-name').waitFor();
    await page.locator('.sidebar [data-view=badges]').click();
    await view.locator('.badge-tile.earned').first().waitFor();
    assert.deepEqual((await earnedTiles(view)).filter((id) => DEV_JUNK_BADGES.includes(id)), DEV_JUNK_BADGES);
    const count = await view.getByTestId('badges-count').textContent();
    assert.match(count, /^\d+ of 50 earned$/);
    assert.ok(Number(count.split(' ')[0]) >= 3);
  });

  it('does not ask again after "Don’t ask again", whatever the next cleanup frees', async () => {
    await page.locator('.sidebar [data-view=devjunk]').click();
    await pane().getByRole('button', { name: 'Scan Now' }).click();
    await pane().locator('[data-testid=devjunk-item]').first().waitFor();
    await openAll();
    await clean(devJunkFixture.npmCache);
    // The view announces the cleanup before it drops the cleaned rows, so the record already
    // holds it. A card only ever comes with a new ask, so an unchanged count means none is due.
    assert.deepEqual(await reviewRecord().then((r) => [r.cleans, r.asks, r.done]), [3, 1, true]);
    assert.equal(await reviewCard().count(), 0);
  });

  it('left no page error, policy violation or outside request', () => assertQuietPage(browser, page));
});

// The badge program and the review form against a local stand-in of the maker's web service.
async function makeServiceFixture() {
  const home = makeFixtureHome();
  const system = mkdtempSync(join(tmpdir(), 'brisklane-e2e-badges-'));
  mkdirSync(join(system, 'etc'));
  writeFileSync(join(system, 'etc/machine-id'), '0123456789abcdef0123456789abcdef\n');
  const certificates = makeCertificates(mkdtempSync(join(system, 'tls-')));
  const checkin = { earned: [29], progress: { current_streak: 3, scanned_today: true, streak: 5, total_days: 9, total_scans: 14 }, token: 'tok-e2e' };
  const routes = new Map([
    ['/achievements/checkin', { type: 'application/json', body: JSON.stringify(checkin) }],
    ['/api/submit-review', { type: 'application/json', body: '{}' }],
  ]);
  const server = await startServer(certificates, routes);
  const fixtureFile = join(system, 'fixture.json');
  writeFileSync(fixtureFile, JSON.stringify({ system_root: system, achievements: { api_base: server.origin, site_base: server.origin, ca_file: certificates.ca } }));
  return { home, system, fixtureFile, server };
}

describe('the badge program and the review form', { skip: missing ?? false }, () => {
  const session = {};
  let fixture;
  let page;

  before(async () => {
    fixture = await makeServiceFixture();
    ({ page } = await startFixtureSession(fixture, session));
  });

  after(async () => {
    await endFixtureSession(session, fixture);
    await fixture?.server.close();
  });

  it('turns the program on and shows the confirmed streak and the server badge', async () => {
    await page.locator('.sidebar [data-view=badges]').click();
    const view = page.locator('[data-pane=badges]');
    assert.match(await view.locator('[data-badge="29"]').textContent(), /Needs the badge program/);
    assert.deepEqual(fixture.server.requests, [], 'nothing leaves the machine before opting in');
    await view.getByRole('button', { name: 'Turn on' }).click();
    const streak = view.getByTestId('badges-streak');
    await streak.waitFor();
    assert.match(await streak.textContent(), /Current streak: 3 days.*Today's scan counted.*Best streak: 5 days · 9 active days, 14 scans/);
    assert.equal(await view.locator('[data-badge="29"]').getAttribute('class'), 'badge-tile earned');
    assert.ok(fixture.server.requests.includes('/achievements/checkin'));
    await view.getByRole('button', { name: 'Turn off and delete my server data' }).waitFor();
    await screenshot(page, 'badges-program-on');
  });

  it('sends a review from Settings and earns "The Critic"', async () => {
    await page.locator('.sidebar [data-view=settings]').click();
    await page.locator('[data-pane=settings]').getByRole('button', { name: 'Write a Review' }).click();
    const form = page.getByTestId('review-form');
    await form.getByRole('radio', { name: '5 out of 5 stars' }).click();
    await form.locator('textarea').fill('It found twelve gigabytes of old caches.');
    await form.getByLabel('Name (shown with your review)').fill('Ada');
    await form.getByLabel('Country (optional)').selectOption({ label: 'Germany' });
    await form.getByLabel('Brisklane may quote this review and my name on its website.').check();
    await screenshot(page, 'badges-review-form');
    await form.getByRole('button', { name: 'Send Review' }).click();
    const done = page.getByTestId('review-done');
    await done.waitFor();
    assert.match(await done.textContent(), /Thank you!/);
    assert.ok(fixture.server.requests.includes('/api/submit-review'));
    const store = join(fixture.home, '.local/share/brisklane/achievements.json');
    await eventually(() => '38' in JSON.parse(readFileSync(store, 'utf8')).badges);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('jvq.reviewPrompt'))).done, true);
    await done.getByRole('button', { name: 'Close' }).click();
    await assertQuietPage(session.browser, page);
  });
});
