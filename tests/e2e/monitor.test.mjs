// The monitor end to end: the real back end samples this machine through the browser backend,
// and the popover page shows those figures.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { endSession, invokeInPage, makeFixtureHome, missingPrerequisite, openAppPage, openBrowser, pageViolations, screenshot, startApp } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the monitor suite: ${missing}`);

const meminfoTotal = () => Number(/MemTotal:\s+(\d+) kB/.exec(readFileSync('/proc/meminfo', 'utf8'))[1]) * 1024;

describe('system monitor', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;

  before(async () => {
    home = makeFixtureHome();
    app = await startApp(home);
    browser = await openBrowser(home, app.origin);
    // Signed in once; the tabs of the tests share it.
    await (await openAppPage(browser, app)).close();
  });

  after(() => endSession({ browser, app, home }));

  const call = invokeInPage;

  it('answers a snapshot with this machine\'s figures', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${app.origin}/index.html`);
    await page.locator('.brand-name').waitFor();
    const { status, ok, body } = await call(page, 'get_system_snapshot');
    assert.ok(ok, body);
    assert.equal(status, 200, JSON.stringify(body));
    assert.equal(typeof body, 'object', JSON.stringify(body));
    assert.equal(body.memory.total, meminfoTotal());
    assert.ok(body.memory.used > 0 && body.memory.used <= body.memory.total);
    assert.ok(body.cpu.user + body.cpu.system + body.cpu.idle > 0);
    assert.equal(body.core_loads.length, body.cores);
    assert.equal(body.system.load_avg.length, 3);
    assert.ok(body.top_processes.length > 0 && body.top_processes.length <= 8);
    assert.ok(Array.isArray(body.agents));
    assert.equal('all_processes' in body, false);

    const settings = await call(page, 'set_monitor_settings', { cpuThreshold: 0, memThreshold: 0, menubarStats: true, menubarMetrics: ['cpu', 'memory'] });
    assert.deepEqual(settings.body, { cpu_threshold: 0, mem_threshold: 0, menubar_stats: true, menubar_metrics: ['cpu', 'memory'] });
    const permission = await call(page, 'get_notification_permission_status');
    assert.equal(permission.body, 'unavailable', 'no notification service without a session bus');
    await page.close();
  });

  it('shows the figures in the popover page', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 380, height: 740 });
    await page.goto(`${app.origin}/health.html`);
    await page.locator('.health-title h1').waitFor();
    // The first poll answers after one snapshot (about 0.6 s).
    await page.waitForFunction(() => document.querySelector('.health-title .muted') !== null, null, { timeout: 15_000 });
    const chip = await page.locator('.health-title .muted').textContent();
    assert.ok(chip && chip.length > 0);
    const cards = await page.locator('.health-card .card-value').allTextContents();
    assert.match(cards[1], /^\d+%$/, 'memory in use');
    assert.match(cards[3], /^\d+%$/, 'processor load');
    await screenshot(page, 'monitor-popover');

    // The CPU card's detail panel widens the page with the per-core bars of this machine.
    await page.setViewportSize({ width: 760, height: 740 });
    await page.locator('.health-card').nth(3).hover();
    await page.locator('.detail-panel .core-bars').waitFor();
    const snapshotCores = (await call(page, 'get_system_snapshot')).body.cores;
    assert.equal(await page.locator('.detail-panel .core-bar').count(), snapshotCores);
    await screenshot(page, 'monitor-popover-cpu-detail');

    assert.deepEqual(browser.record.pageErrors, []);
    assert.deepEqual(browser.record.outside, []);
    assert.deepEqual(await pageViolations(page), []);
    await page.close();
  });
});
