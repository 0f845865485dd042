// Starts the real executable in browser mode with a fixture HOME and drives Debian's Chromium
// against it. Every page opened here records its page errors, policy violations and any
// request that tries to leave 127.0.0.1, so each test can insist that none happened.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../..');
export const artifactsDir = join(here, 'artifacts');
// The dev preset's executable, wherever the build put it; BRISKLANE_EXE names another build.
export const executable =
  process.env.BRISKLANE_EXE ??
  ['build/dev/brisklane', 'build/dev/src/brisklane'].map((p) => join(repoRoot, p)).find((p) => existsSync(p)) ??
  join(repoRoot, 'build/dev/brisklane');
// --browser forces the loopback backend even where a display exists.
const appArguments = (process.env.BRISKLANE_E2E_ARGS ?? '--browser').split(' ').filter(Boolean);
const chromiumPath = '/usr/bin/chromium';

// Why the suite cannot run here, or null when it can. Under CI nothing may be missing: a suite
// that skipped itself would pass without having run, so this throws instead and the suite's
// file fails with the reason.
export function missingPrerequisite() {
  let missing = null;
  if (!existsSync(executable)) missing = `the executable ${executable} is not built (cmake --build --preset dev)`;
  else if (!existsSync(chromiumPath)) missing = `${chromiumPath} is not installed (scripts/setup)`;
  if (missing && process.env.CI) throw new Error(`CI is set, so the end-to-end suite must run, but ${missing}`);
  return missing;
}

// A fresh HOME with the folders the application and the browser write to. `files` gives paths
// relative to HOME with their contents, as an object or as a list of [path, contents] pairs,
// where a path may also be a Buffer: its bytes are the file's name as it is on disk, so a name
// that is not UTF-8 is written exactly.
export function makeFixtureHome(files = {}) {
  const home = mkdtempSync(join(tmpdir(), 'brisklane-e2e-home-'));
  for (const dir of ['.Trash', '.cache', '.config', '.local/share', '.local/state', 'run'])
    mkdirSync(join(home, dir), { recursive: true, mode: 0o700 });
  for (const [path, contents] of Array.isArray(files) ? files : Object.entries(files)) writeFileSync(homeBytes(home, path, true), contents);
  return home;
}

// The path `relative` (a string, or a Buffer of a name's bytes) below `home` as bytes, which
// Node's file functions take as the name itself; `withParents` creates its folders first.
export function homeBytes(home, relative, withParents = false) {
  const path = Buffer.concat([Buffer.from(`${home}/`), Buffer.isBuffer(relative) ? relative : Buffer.from(relative)]);
  if (withParents) mkdirSync(path.subarray(0, path.lastIndexOf('/')), { recursive: true });
  return path;
}

// The folder where the application's moves to the Trash put the items of a fixture home: the
// desktop's home Trash under the XDG_DATA_HOME the application is started with.
export const trashFiles = (home) => join(home, '.local/share/Trash/files');

export function fixtureEnvironment(home) {
  // No display: the application must pick its browser backend by itself.
  const withoutDisplay = ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS'];
  const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !withoutDisplay.includes(key)));
  return {
    ...inherited,
    HOME: home,
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_STATE_HOME: join(home, '.local/state'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    NO_AT_BRIDGE: '1',
    LANG: 'C.UTF-8',
  };
}

const entryPattern = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=[^\s"']+/;
// Where a signed-in tab keeps its session secret, and the header that carries it
// (ui/src/shared/shell/bridge.ts).
export const sessionKey = 'brisklane.session';
export const sessionHeader = 'Brisklane-Session';

// Starts the application and resolves once it printed its entry address. The limit only keeps
// a broken build from hanging the suite. `extraArguments` follow the usual ones; `env` is set over
// the fixture's environment (a session bus of the test's own); `launcher` is a command the
// executable is started through (`taskset -c 0`). `exited` resolves to the exit code once the
// application has ended.
export function startApp(home, extraArguments = [], { env = {}, launcher = [] } = {}) {
  const [program, ...rest] = [...launcher, executable, ...appArguments, ...extraArguments];
  const child = spawn(program, rest, { env: { ...fixtureEnvironment(home), ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const started = new Promise((resolvePromise, reject) => {
    const limit = setTimeout(() => reject(new Error(`no entry address within 60 s\nstdout:\n${stdout}\nstderr:\n${stderr}`)), 60_000);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const found = entryPattern.exec(stdout);
      if (found) {
        clearTimeout(limit);
        resolvePromise({ entry: found[0], origin: `http://127.0.0.1:${found[1]}`, port: found[1] });
      }
    });
    child.on('exit', (code, signal) => {
      clearTimeout(limit);
      reject(new Error(`the application exited (${code ?? signal}) before serving\nstdout:\n${stdout}\nstderr:\n${stderr}`));
    });
  });
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    const forced = setTimeout(() => child.kill('SIGKILL'), 10_000);
    await exited;
    clearTimeout(forced);
  };
  const exited = new Promise((resolvePromise) => child.once('exit', (code, signal) => resolvePromise(code ?? signal)));
  return started.then((address) => ({ ...address, stop, exited, stderr: () => stderr }));
}

// A fresh profile is the page's first start, which opens the first-run wizard over the window;
// unless `firstRun` is asked for, the profile looks like one that has started before. Requests
// to any origin but `origin` and those in `alsoAllowed` are aborted and recorded.
export async function openBrowser(home, origin, { firstRun = false, alsoAllowed = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'brisklane-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1200, height: 800 },
    env: fixtureEnvironment(home),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const record = { pageErrors: [], violations: [], outside: [], dialogs: [] };
  const allowed = [origin, ...alsoAllowed].map((o) => new URL(o).host);
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'http:' && allowed.includes(url.host)) return route.continue();
    record.outside.push(url.href);
    return route.abort();
  });
  // Runs before any page script, outside the page's policy.
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      const list = (window.__violations ??= []);
      list.push(`${e.effectiveDirective} ${e.blockedURI}`);
    });
  });
  if (!firstRun)
    await context.addInitScript(() => {
      try {
        if (localStorage.getItem('jvq.developerMode') === null) localStorage.setItem('jvq.developerMode', '0');
      } catch {
        // about:blank and other opaque origins have no storage of their own
      }
    });
  context.on('page', (page) => watch(page, record));
  for (const page of context.pages()) watch(page, record);
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, record, close };
}

function watch(page, record) {
  page.on('pageerror', (error) => record.pageErrors.push(String(error)));
  page.on('dialog', (dialog) => {
    record.dialogs.push(dialog.message());
    void dialog.dismiss();
  });
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/i.test(message.text())) record.violations.push(message.text());
  });
}

// Waits until `page`, which opened the entry address, has exchanged its token, and answers the
// session secret it keeps.
export async function waitForSignIn(page) {
  const handle = await page.waitForFunction((key) => sessionStorage.getItem(key), sessionKey);
  return handle.jsonValue();
}

// Signs in every later tab of `browser` on the application's origin as `page` (signed in) is,
// as if it had opened the entry address itself: each new document finds the secret in its
// tab's session storage. A real browser gives a new tab an empty one; the flows open the
// popover page and extra windows in tabs of their own, which this stands in for.
export async function shareSignIn(browser, app, page) {
  const secret = await waitForSignIn(page);
  await browser.context.addInitScript(
    ([origin, key, value]) => {
      if (location.origin === origin && sessionStorage.getItem(key) === null) sessionStorage.setItem(key, value);
    },
    [app.origin, sessionKey, secret],
  );
  return secret;
}

// Opens the application's page in `browser` through the entry address, signed in, with
// unhandled rejections recorded for assertQuietPage; later tabs share its sign-in
// (shareSignIn). `beforeLoad` sees the page before it loads (to listen to its requests).
export async function openAppPage(browser, app, { beforeLoad } = {}) {
  await browser.context.addInitScript(() => {
    window.addEventListener('unhandledrejection', (e) => (window.__rejections ??= []).push(String(e.reason)));
  });
  const page = await browser.context.newPage();
  beforeLoad?.(page);
  await page.goto(app.entry);
  await page.locator('.brand-name').waitFor();
  await shareSignIn(browser, app, page);
  return page;
}

// Records every command `page` sends ({cmd, args}) into `calls`, in order; made to be given as
// openAppPage's `beforeLoad`.
export const recordCommands = (calls) => (page) =>
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/invoke') calls.push(JSON.parse(request.postData() ?? '{}'));
  });

// Starts the application over `home` (`extraArguments`, `env` and `launcher` as startApp takes
// them), opens a browser (`firstRun` as openBrowser takes it; `prepareBrowser` sees it before the
// page opens, to add init scripts) and the application's page (`beforeLoad` as openAppPage takes it). Resolves to
// { home, app, browser, page }, what endSession ends. A start that fails half-way ends what it
// had started, home included, before it fails.
export async function startSession(home, { extraArguments = [], env = {}, launcher = [], firstRun = false, prepareBrowser, beforeLoad } = {}) {
  const session = { home };
  try {
    session.app = await startApp(home, extraArguments, { env, launcher });
    session.browser = await openBrowser(home, session.app.origin, { firstRun });
    await prepareBrowser?.(session.browser);
    session.page = await openAppPage(session.browser, session.app, { beforeLoad });
    return session;
  } catch (error) {
    await endSession(session);
    throw error;
  }
}

// Starts the test build over a fixture of a system root and stand-in tools ({ home, system,
// fixtureFile }) and opens its page; what started goes into `session` for endFixtureSession.
export async function startFixtureSession(fixture, session) {
  const extraArguments = ['--browser-test-endpoints', '--test-fixture', fixture.fixtureFile];
  return Object.assign(session, await startSession(fixture.home, { extraArguments }));
}

export async function endFixtureSession(session, fixture) {
  await endSession({ ...session, home: fixture?.home });
  if (fixture) rmSync(fixture.system, { recursive: true, force: true });
}

// Calls a command the way the page's own transport does, from inside `page`: its answer as
// { status, ok, body }, body being the value or the error text.
// Waits until `condition()` holds, checking every 25 ms; fails after `limitMs`.
// The text as a person reads it: names from the disk are wrapped in direction isolates, which
// are never drawn.
export const shownText = async (locator) => (await locator.textContent()).replace(/[\u2066-\u2069]/g, '');

// Moves the pointer over the treemap's canvas until the tooltip names `name`, as a person looks
// for a tile; sweeps again while the map is still being drawn (after a rescan or a change of
// style). Answers the page point of the tile.
export async function pointAtMapTile(page, name, limitMs = 10_000) {
  const map = page.locator('[data-pane=treemap]');
  const canvas = map.locator('canvas.map-canvas');
  const end = Date.now() + limitMs;
  do {
    await canvas.waitFor();
    const box = await canvas.boundingBox();
    for (let y = 10; box && y < box.height; y += 24)
      for (let x = 10; x < box.width; x += 40) {
        await page.mouse.move(box.x + x, box.y + y);
        const tip = map.locator('.map-tooltip-name');
        // The tooltip can go again between the two questions while the map redraws.
        const text = (await tip.count()) ? await tip.textContent({ timeout: 500 }).catch(() => '') : '';
        if (text.endsWith(name)) return { x: box.x + x, y: box.y + y };
      }
    await new Promise((resolve) => setTimeout(resolve, 100));
  } while (Date.now() < end);
  assert.fail(`no tile named ${name}`);
}

export async function eventually(condition, limitMs = 10_000) {
  const end = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > end) assert.fail('the condition never held');
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

export const invokeInPage = (page, cmd, args = {}) =>
  page.evaluate(
    async ([cmd, args, key, header]) => {
      const response = await fetch('/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [header]: sessionStorage.getItem(key) ?? '' },
        body: JSON.stringify({ cmd, args }),
      });
      const reply = await response.json();
      return { status: response.status, ok: reply.ok, body: reply.ok ? reply.value : reply.error };
    },
    [cmd, args, sessionKey, sessionHeader],
  );

// Opens an event stream of `page`'s own, signed in as the page is, and keeps the payload of every
// event named `name`, in order. Resolves once the stream is open (the back end registers it
// before it answers), so nothing emitted afterwards is missed, to a function that answers what
// came so far.
export async function recordEvents(page, name) {
  await page.evaluate(
    async ([name, key, header]) => {
      const list = ((window.__recordedEvents ??= {})[name] = []);
      const response = await fetch('/events', { headers: { [header]: sessionStorage.getItem(key) ?? '' } });
      if (response.status !== 200) throw new Error(`the event stream answered ${response.status}`);
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let text = '';
      void (async () => {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return;
          text += decoder.decode(value, { stream: true });
          // The back end ends each line with LF and each event with an empty line.
          for (let end = text.indexOf('\n\n'); end >= 0; end = text.indexOf('\n\n')) {
            const lines = text.slice(0, end).split('\n');
            text = text.slice(end + 2);
            const field = (prefix) => lines.find((line) => line.startsWith(prefix))?.slice(prefix.length);
            if (field('event: ') === name) list.push(JSON.parse(field('data: ')));
          }
        }
      })();
    },
    [name, sessionKey, sessionHeader],
  );
  return () => page.evaluate((name) => window.__recordedEvents[name], name);
}

// What the page itself saw as policy violations.
export const pageViolations = (page) => page.evaluate(() => window.__violations ?? []);

// How a flow that records unhandled rejections (window.__rejections) ends: nothing went wrong on
// the page, no native dialog opened and nothing tried to leave 127.0.0.1.
export async function assertQuietPage(browser, page) {
  assert.deepEqual(browser.record.pageErrors, []);
  assert.deepEqual(await page.evaluate(() => window.__rejections ?? []), []);
  assert.deepEqual(browser.record.dialogs, []);
  assert.deepEqual(browser.record.outside, []);
  assert.deepEqual(await pageViolations(page), []);
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, `${name}.png`);
  await page.screenshot({ path, fullPage: false });
  return path;
}

export function removeHome(home) {
  rmSync(home, { recursive: true, force: true });
}

// Ends what a test file started, whichever parts of it exist.
export async function endSession({ browser, app, home }) {
  await browser?.close();
  await app?.stop();
  if (home) removeHome(home);
}
