// Smart Care and the cleanup schedule as a person uses them, against the real executable with a
// fixture home, a throwaway system root and stand-in privileged tools: Smart Care runs its four
// steps through progress events and reports what it reclaimed; Settings saves a weekly schedule,
// shows its next run on the weekday the launch agent runs it, and writes the systemd user timer
// that runs it here, with its log in the XDG state folder and no launch agent.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endFixtureSession, missingPrerequisite, recordEvents, screenshot, startFixtureSession } from './harness.mjs';
import { maintenanceFixture, makeMaintenanceFixture, nextSunday } from './maintenance_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the maintenance flow: ${missing}`);

describe('maintenance flow', { skip: missing ?? false }, () => {
  const session = {};
  let fixture;
  let page;

  before(async () => {
    fixture = makeMaintenanceFixture();
    ({ page } = await startFixtureSession(fixture, session));
  });

  after(() => endFixtureSession(session, fixture));

  it('runs Smart Care through its four steps and reports what it reclaimed', async () => {
    // A listener of the page's own, so every progress event can be counted after the run.
    const progress = await recordEvents(page, 'smart-care://progress');
    await page.locator('.sidebar [data-view=smartcare]').click();
    const pane = page.locator('[data-pane=smartcare]');
    await pane.getByTestId('helper-badge').waitFor();
    assert.equal(await pane.getByTestId('helper-badge').textContent(), 'Off');
    await pane.getByTestId('run-smart-care').click();
    await pane.getByTestId('smartcare-summary').waitFor({ timeout: 60_000 });

    const events = await progress();
    assert.deepEqual(events.map((e) => `${e.index}/${e.total} ${e.step} ${e.status}`), [
      '1/4 clear-caches running', '1/4 clear-caches done', '2/4 empty-trash running', '2/4 empty-trash done',
      '3/4 flush-dns running', '3/4 flush-dns done', '4/4 purge-memory running', '4/4 purge-memory done',
    ]);
    const rows = await pane.locator('[data-testid=smartcare-summary] tbody tr').evaluateAll((trs) => trs.map((tr) => tr.dataset.status));
    assert.deepEqual(rows, ['done', 'done', 'done', 'done']);
    assert.equal(await pane.getByTestId('smartcare-counts').textContent(), '4 completed');
    const reclaimed = events.reduce((sum, e) => sum + (e.status === 'done' ? e.bytes_reclaimed : 0), 0);
    assert.ok(reclaimed >= 4096 * 4, `reclaimed ${reclaimed} bytes`);
    assert.notEqual(await pane.locator('.smartcare-total').textContent(), '0 B');
    await screenshot(page, 'smart-care-summary');

    assert.equal(existsSync(join(fixture.home, maintenanceFixture.cacheFolder)), false, 'the cache folder is still there');
    assert.deepEqual(readdirSync(join(fixture.home, '.Trash')), [], 'the Trash was not emptied');
    // The helper is not installed, so the DNS flush and the purge went through one prompt.
    assert.deepEqual(fixture.logs.osascript().trim().split('\n'), [
      '-e do shell script "/usr/bin/dscacheutil -flushcache; /usr/bin/killall -HUP mDNSResponder; /usr/sbin/purge" with administrator privileges',
    ]);
    assert.equal(fixture.logs.sudo(), '');
  });

  it('saves a weekly schedule and shows its next run on the Sunday the agent runs it', async () => {
    await page.locator('.sidebar [data-view=settings]').click();
    const pane = page.locator('[data-pane=settings]');
    await pane.getByRole('tab', { name: 'Scheduling' }).click();
    await pane.getByLabel('Enable Scheduled Cleanup').check();
    await pane.getByLabel('Weekly').check();
    await pane.getByRole('textbox', { name: 'Hour' }).fill('3');
    await pane.getByRole('textbox', { name: 'Minute' }).fill('30');
    await pane.getByLabel('Junk Only').check();

    const now = new Date();
    const next = nextSunday(now, 3, 30);
    const date = new Intl.DateTimeFormat('en', {
      weekday: 'short', month: 'short', day: 'numeric', ...(next.getFullYear() !== now.getFullYear() ? { year: 'numeric' } : {}),
    }).format(next);
    const sameDay = next.toDateString() === now.toDateString();
    assert.equal(await pane.getByTestId('next-run').textContent(), `Next run: ${sameDay ? `Today (${date})` : date} at 03:30`);
    assert.match(date, /^Sun\b/);

    await pane.getByTestId('save-schedule').click();
    await pane.getByTestId('schedule-saved').waitFor();
    await screenshot(page, 'settings-schedule-saved');
    assert.equal(await pane.getByTestId('schedule-error').count(), 0);

    const saved = JSON.parse(readFileSync(join(fixture.home, maintenanceFixture.schedule), 'utf8'));
    assert.deepEqual(saved, {
      enabled: true, interval: 'weekly', hour: 3, minute: 30, cleanup_type: 'junk',
      steps: { clear_caches: true, empty_trash: true, flush_dns: true, purge_memory: true }, notify_on_completion: true,
    });
    // This machine has no launchd: the user's systemd manager gets the weekly timer instead, and
    // nothing reads a launch agent.
    const timer = readFileSync(join(fixture.home, maintenanceFixture.timer), 'utf8');
    assert.match(timer, /^OnCalendar=Sun \*-\*-\* 03:30:00$/m);
    const service = readFileSync(join(fixture.home, maintenanceFixture.service), 'utf8');
    assert.match(service, /"--run-scheduled-cleanup"$/m);
    assert.ok(service.includes(`\nStandardOutput=append:${join(fixture.home, maintenanceFixture.log)}\n`), service);
    assert.ok(!existsSync(join(fixture.home, maintenanceFixture.agent)), 'a launch agent was written');
    assert.deepEqual(fixture.logs.systemctl().trim().split('\n'), [
      '--user daemon-reload', '--user enable com.brisklane.scheduler.timer', '--user restart com.brisklane.scheduler.timer',
    ]);
    assert.equal(fixture.logs.launchctl(), '');
    assert.equal(fixture.logs.osascript().trim().split('\n').length, 1, 'a junk-only schedule asked for the password');
  });

  it('left the page quiet', () => assertQuietPage(session.browser, page));
});
