// The achievement commands from the page: a badge recorded, a picture saved, and opting in,
// which checks in with a local stand-in of the web service; the results on disk where the
// application keeps them.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endFixtureSession, invokeInPage, makeFixtureHome, missingPrerequisite, startFixtureSession } from './harness.mjs';
import { makeCertificates, startServer } from './updates_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the achievements smoke test: ${missing}`);

const storeFile = (home) => join(home, '.local/share/brisklane/achievements.json');

async function makeAchievementsFixture() {
  const home = makeFixtureHome();
  mkdirSync(join(home, 'Downloads'));
  const system = mkdtempSync(join(tmpdir(), 'brisklane-e2e-achievements-'));
  mkdirSync(join(system, 'etc'));
  writeFileSync(join(system, 'etc/machine-id'), '0123456789abcdef0123456789abcdef\n');
  const certificates = makeCertificates(mkdtempSync(join(system, 'tls-')));
  const routes = new Map([['/achievements/checkin', { type: 'application/json', body: '{"earned":[5,29],"progress":{"total_days":1},"token":"tok-e2e"}' }]]);
  const server = await startServer(certificates, routes);
  const fixtureFile = join(system, 'fixture.json');
  writeFileSync(fixtureFile, JSON.stringify({ system_root: system, achievements: { api_base: server.origin, site_base: server.origin, ca_file: certificates.ca } }));
  return { home, system, fixtureFile, server, stop: server.close };
}

describe('achievement commands from the page', { skip: missing ?? false }, () => {
  const session = {};
  let fixture;
  let page;

  before(async () => {
    fixture = await makeAchievementsFixture();
    ({ page } = await startFixtureSession(fixture, session));
  });

  after(async () => {
    await endFixtureSession(session, fixture);
    await fixture?.stop();
  });

  it('records a badge once and shows it in the summary', async () => {
    assert.deepEqual(await invokeInPage(page, 'record_achievement', { badge: 5 }), { status: 200, ok: true, body: true });
    assert.deepEqual(await invokeInPage(page, 'record_achievement', { badge: 5 }), { status: 200, ok: true, body: false });
    const summary = await invokeInPage(page, 'get_achievements');
    // The page records badges of its own as it opens (its views, its language), so only badge 5
    // is looked at here.
    assert.equal(summary.body.local.filter((b) => b === 5).length, 1);
    assert.deepEqual(summary.body.streak, { current: 0, today: false, waiting: false });
    assert.ok(JSON.parse(readFileSync(storeFile(fixture.home), 'utf8')).unsent.includes(5));
    assert.deepEqual(fixture.server.requests, [], 'nothing leaves the machine before opting in');
  });

  it('saves a badge picture in Downloads and refuses data that is not PNG', async () => {
    const png = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3]).toString('base64');
    const saved = await invokeInPage(page, 'save_badge_image', { badge: 7, pngBase64: png });
    assert.equal(saved.body, join(fixture.home, 'Downloads/Brisklane-badge-7.png'));
    assert.equal(readFileSync(saved.body).toString('base64'), png);
    const refused = await invokeInPage(page, 'save_result_card', { pngBase64: Buffer.from('GIF89a').toString('base64') });
    assert.deepEqual([refused.ok, refused.body], [false, 'invalid_image']);
  });

  it('opts in, checks in with the service and keeps the token out of the file', async () => {
    const summary = await invokeInPage(page, 'set_achievements_opt_in', { on: true });
    assert.equal(summary.ok, true, summary.body);
    assert.equal(summary.body.opted_in, true);
    assert.deepEqual(summary.body.server.earned, [5, 29]);
    assert.equal(summary.body.server.token, null);
    assert.deepEqual(fixture.server.requests, ['/achievements/checkin']);
    const stored = JSON.parse(readFileSync(storeFile(fixture.home), 'utf8'));
    assert.deepEqual([stored.token, stored.unsent, stored.server.token], [null, [], null]);
    await assertQuietPage(session.browser, page);
  });
});
