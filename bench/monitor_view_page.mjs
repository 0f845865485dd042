// Keeps the System Monitor view open in headless Chromium against the application in browser
// mode, so the application's cost while a person watches the machine can be measured from
// outside: the view asks for `get_system_snapshot` every second (its default refresh) and the
// menu-bar statistics are on (cpu, memory, network, disk, with both alert thresholds at 90 %, so
// the monitor loop runs every rule too).
//
//   node bench/monitor_view_page.mjs EXECUTABLE
//
// Prints "ready <pid of the application>" once the view shows its first reading; on SIGTERM or
// SIGINT it prints how many snapshots the page asked for and ends the page, the application and
// the fixture home.

import { spawn } from 'node:child_process';
import { fixtureEnvironment, makeFixtureHome, openAppPage, openBrowser, recordCommands, invokeInPage, removeHome } from '../tests/e2e/harness.mjs';

const program = process.argv[2];
if (!program) {
  console.error('usage: node bench/monitor_view_page.mjs EXECUTABLE');
  process.exit(2);
}

// Resolves to the application's entry address and origin once it printed them.
const served = (child) =>
  new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=[^\s"']+/.exec(out);
      if (found) resolve({ entry: found[0], origin: `http://127.0.0.1:${found[1]}` });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the application exited (${code}) before serving`)));
  });

const home = makeFixtureHome();
const app = spawn(program, ['--browser'], { env: fixtureEnvironment(home), stdio: ['ignore', 'pipe', 'inherit'] });
const calls = [];
let browser = null;

async function finish(code) {
  const snapshots = calls.filter((call) => call.cmd === 'get_system_snapshot').length;
  console.log(`snapshots asked for by the page: ${snapshots}`);
  await browser?.close().catch(() => {});
  if (app.exitCode === null && app.signalCode === null) {
    const exited = new Promise((resolve) => app.once('exit', resolve));
    app.kill('SIGTERM');
    await exited;
  }
  removeHome(home);
  process.exit(code);
}
process.on('SIGTERM', () => void finish(0));
process.on('SIGINT', () => void finish(0));

try {
  const address = await served(app);
  browser = await openBrowser(home, address.origin);
  const page = await openAppPage(browser, address, { beforeLoad: recordCommands(calls) });
  const settings = await invokeInPage(page, 'set_monitor_settings',
    { cpuThreshold: 90, memThreshold: 90, menubarStats: true, menubarMetrics: ['cpu', 'memory', 'network', 'disk'] });
  if (!settings.ok) throw new Error(`set_monitor_settings failed: ${settings.body}`);
  await page.locator('.sidebar [data-view=monitor]').click();
  await page.locator('[data-pane=monitor]').getByTestId('reading-cpu').waitFor({ timeout: 60_000 });
  console.log(`ready ${app.pid}`);
} catch (error) {
  console.error(String(error));
  await finish(1);
}
