// The System Monitor view against the real back end: this machine's readings, a process's
// details, stopping a development server the test started, and the CSV export.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endSession, eventually, makeFixtureHome, missingPrerequisite, screenshot, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the System Monitor view: ${missing}`);

// A loopback server run by node inside a project folder of the fixture home; resolves with the
// child and its port once it listens.
function startProjectServer(home) {
  const project = join(home, 'site');
  mkdirSync(project, { recursive: true });
  writeFileSync(join(project, 'package.json'), '{"name":"site"}\n');
  const script = "const s=require('net').createServer(()=>{});s.listen(0,'127.0.0.1',()=>console.log(s.address().port));";
  const child = spawn(process.execPath, ['-e', script], { cwd: project, stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (chunk) => resolve({ child, port: Number(String(chunk).trim()) }));
    child.once('exit', (code) => reject(new Error(`the project server exited (${code})`)));
  });
}

describe('System Monitor view', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;
  let server;

  before(async () => {
    home = makeFixtureHome();
    server = await startProjectServer(home);
    ({ app, browser, page } = await startSession(home));
    await page.locator('.sidebar [data-view=monitor]').click();
    await pane().getByTestId('reading-cpu').waitFor({ timeout: 15_000 });
  });

  after(async () => {
    if (server?.child.exitCode === null && server.child.signalCode === null) server.child.kill('SIGKILL');
    await endSession({ browser, app, home });
  });

  const pane = () => page.locator('[data-pane=monitor]');
  const section = (name) => pane().locator('.monitor-sections').getByRole('tab', { name, exact: true }).click();

  it("shows this machine's processor, memory and cores", async () => {
    assert.match(await pane().locator('[data-testid=reading-cpu] .reading-value').textContent(), /^\d+%$/);
    const cores = (readFileSync('/proc/cpuinfo', 'utf8').match(/^processor\s*:/gm) ?? []).length;
    assert.match(await pane().locator('.page-header-subtitle').textContent(), new RegExp(`• ${cores} Cores$`));
    const memKiB = Number(/MemTotal:\s+(\d+) kB/.exec(readFileSync('/proc/meminfo', 'utf8'))[1]);
    const gib = (memKiB / 2 ** 20).toFixed(memKiB / 2 ** 20 >= 100 ? 0 : memKiB / 2 ** 20 >= 10 ? 1 : 2);
    assert.match(await pane().locator('[data-testid=reading-memory] .reading-context').textContent(), new RegExp(`^of ${gib} GiB \\(\\d+%\\)$`));
    await screenshot(page, 'system-monitor-overview');
  });

  it('shows the network traffic on the overview, the disk activity and the plot legends of the Disk and Network tabs', async () => {
    const traffic = pane().getByTestId('network-traffic');
    assert.equal(await traffic.locator('.donut-caption').textContent(), 'Combined rate');
    assert.deepEqual(await traffic.locator('.legend-label').allTextContents(), ['Download', 'Upload']);
    await traffic.scrollIntoViewIfNeeded();
    await screenshot(page, 'system-monitor-overview-breakdown');

    await section('Disk');
    const activity = pane().getByTestId('disk-activity');
    await activity.waitFor();
    assert.equal(await pane().locator('[data-testid=hero] .plot-legend').textContent(), 'Combined read and write rate');
    assert.deepEqual(await activity.locator('.io-tile-label').allTextContents(), ['↓ READ', '↑ WRITE']);
    // This machine's own disk: a rate now, and after a second sample the visit's peak.
    assert.match(await activity.getByTestId('disk-read').locator('.reading-value').textContent(), /^\d+(\.\d)? [KMG]?B\/s$/);
    await activity.getByTestId('disk-read').getByText(/^Peak /).waitFor({ timeout: 15_000 });
    await pane().locator('.monitor-sections').scrollIntoViewIfNeeded();
    await screenshot(page, 'system-monitor-disk');
    await activity.scrollIntoViewIfNeeded();
    await screenshot(page, 'system-monitor-disk-activity');

    await section('Network');
    await pane().locator('[data-testid=hero] .plot-legend').waitFor();
    assert.deepEqual(await pane().locator('[data-testid=hero] .plot-legend li').allTextContents(), ['Download', 'Upload']);
    await pane().locator('[data-testid=hero] .spark-compare').waitFor();
    await pane().locator('.monitor-sections').scrollIntoViewIfNeeded();
    await screenshot(page, 'system-monitor-network');
    await section('Overview');
  });

  it("opens a process's details from the process table", async () => {
    await section('CPU');
    const rows = pane().locator('[data-testid=app-activity] .process-row button');
    await rows.first().waitFor();
    // On a busy machine the busiest processes include short-lived ones (compilers) that may end
    // before their details are read; the panel then says so, and the next row is tried.
    const outcome = () =>
      page.waitForFunction(() => {
        const panel = document.querySelector('[data-testid=process-details]');
        const line = panel?.querySelector('[data-testid=details-command-line]')?.textContent;
        if (line) return 'details';
        return panel?.textContent?.includes('This process changed or could not be read.') ? 'gone' : false;
      }).then((handle) => handle.jsonValue());
    let shown = 'gone';
    for (let i = 0; shown === 'gone' && i < (await rows.count()); i += 1) {
      await rows.nth(i).click();
      shown = await outcome();
    }
    assert.equal(shown, 'details');
    assert.notEqual(await pane().getByTestId('details-command-line').textContent(), 'Unavailable');
    await screenshot(page, 'system-monitor-process-details');
    await pane().getByTestId('process-details').getByRole('button', { name: 'Close' }).click();
  });

  it('stops the project server the test started after the confirmation', async () => {
    await section('Developer');
    await pane().getByRole('tab', { name: 'Projects' }).click();
    const row = pane().locator('[data-testid=listeners] tr', { hasText: String(server.port) });
    await row.waitFor({ timeout: 15_000 });
    assert.match(await row.textContent(), /site/);
    assert.match(await row.textContent(), /Loopback/);
    const exited = new Promise((resolve) => server.child.once('exit', (code, signal) => resolve(signal ?? code)));
    await row.getByRole('button', { name: 'Stop' }).click();
    const dialog = page.getByRole('alertdialog');
    await dialog.waitFor();
    // The process's name is isolated, so a name's own direction controls stop at its end.
    assert.match(await dialog.textContent(), new RegExp(`Ask \u2068node\u2069 \\(PID ${server.child.pid}\\) to quit\\?`));
    await screenshot(page, 'system-monitor-stop-server');
    await dialog.getByRole('button', { name: 'Stop' }).click();
    assert.equal(await exited, 'SIGTERM');
  });

  it('exports the samples of this visit as CSV', async () => {
    await section('Overview');
    const target = join(home, 'monitor.csv');
    await pane().getByRole('button', { name: 'Export CSV' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    assert.match(await dialog.locator('input').inputValue(), /^system-monitor-.*\.csv$/);
    await dialog.locator('input').fill(target);
    await dialog.locator('button[type=submit]').click();
    await dialog.waitFor({ state: 'detached' });
    // The page hands the text to the back end after the dialog closes.
    await eventually(() => existsSync(target) && readFileSync(target, 'utf8').split('\n').length >= 2);
    const lines = readFileSync(target, 'utf8').split('\n');
    assert.equal(lines[0], 'Time,CPU %,CPU User %,CPU System %,Memory Used (bytes),Memory Total (bytes),Memory Used %,Download (bytes/s),Upload (bytes/s)');
    assert.ok(lines.length >= 2);
    assert.match(lines[1], /^"\d{4}-\d\d-\d\dT[^"]+Z",[\d.]+,/);
    await assertQuietPage(browser, page);
  });
});
