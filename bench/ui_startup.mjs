// How long the main window takes to show its first painted frame, measured from the start of the
// process, in both window backends; and how much script the page loads before it.
//
//   node bench/ui_startup.mjs [RUNS] [EXECUTABLE...]
//
// RUNS defaults to 5; the executable to the dev build (or BRISKLANE_EXE). Given several
// executables (a build before a change and one after it), the runs alternate between them, so
// each sees the same load on the machine.
//
// Browser backend: Chromium is already running when the clock starts at the spawn of the
// application; the page is opened as soon as the application prints its address, and the frame is
// the page's first contentful paint (Paint Timing), read in the same wall clock.
// GTK backend: the application runs under its own Xvfb, whose screen is recorded from before the
// spawn, in two kinds of session. "Session running": as on a desktop, the session bus and the
// services a desktop starts at login (GVfs's daemon, the accessibility bus) are up before the
// clock starts, as Chromium is for the browser backend. "Session started with it": the
// application under dbus-run-session on a new bus, so its start also pays for starting those
// services, which GTK and WebKit wait for. "Mapped" is the first frame with the window on the
// screen (its empty web view); "painted" the first frame in which the window shows the page's
// content: marks of text and icons on its background, beyond the empty view.
//
// With BENCH_FRAMES set to a folder, the GTK runs keep the two frames they found there (PGM,
// a quarter of the screen's size), to look at what was counted.
//
// Each fresh start gets a fresh HOME and browser profile. Prints the median and the spread of the
// runs in milliseconds, and the script bytes the page had loaded at its first contentful paint.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { executable, makeFixtureHome, missingPrerequisite, removeHome } from '../tests/e2e/harness.mjs';

// The end-to-end tests' own copy of playwright-core, which drives Debian's Chromium.
const { chromium } = createRequire(join(import.meta.dirname, '../tests/e2e/package.json'))('playwright-core');

const runs = Number(process.argv[2] ?? 5);
const executables = process.argv.length > 3 ? process.argv.slice(3) : [executable];
const missing = missingPrerequisite();
if (missing) {
  console.error(`cannot run: ${missing}`);
  process.exit(1);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.round(Math.min(...values))}–${Math.round(Math.max(...values))}`;
const report = (label, values, unit = 'ms') => console.log(`${label.padEnd(46)} ${String(Math.round(median(values))).padStart(7)} ${unit}   (${spread(values)})`);

function environment(home, extra = {}) {
  const drop = ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS'];
  const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !drop.includes(key)));
  return {
    ...inherited,
    HOME: home,
    XDG_CACHE_HOME: `${home}/.cache`,
    XDG_CONFIG_HOME: `${home}/.config`,
    XDG_DATA_HOME: `${home}/.local/share`,
    XDG_RUNTIME_DIR: `${home}/run`,
    NO_AT_BRIDGE: '1',
    LANG: 'C.UTF-8',
    ...extra,
  };
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const forced = setTimeout(() => child.kill('SIGKILL'), 10_000);
  await exited;
  clearTimeout(forced);
}

// Chromium started before the clock, on a fresh profile; it may only reach 127.0.0.1.
async function launchChromium(home) {
  const profile = mkdtempSync(join(tmpdir(), 'brisklane-bench-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1200, height: 800 },
    env: environment(home),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  await context.route('**/*', (route) => (new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort()));
  const page = context.pages()[0] ?? (await context.newPage());
  return { page, close: async () => (await context.close(), rmSync(profile, { recursive: true, force: true })) };
}

// Resolves once `child` printed its entry address.
const entryAddress = (child) =>
  new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /http:\/\/127\.0\.0\.1:\d+\/\?token=[^\s"']+/.exec(out);
      if (found) resolve(found[0]);
    });
    child.on('exit', (code) => reject(new Error(`the application exited (${code})`)));
  });

// In the page: the first contentful paint, in the wall clock, and the scripts loaded before it.
const firstContentfulPaint = () =>
  new Promise((resolve) => {
    const done = (fcp) => {
      const scripts = performance.getEntriesByType('resource').filter((r) => r.name.endsWith('.js') && r.responseEnd <= fcp.startTime);
      resolve({
        wall: performance.timeOrigin + fcp.startTime,
        fromNavigation: fcp.startTime,
        scriptBytes: scripts.reduce((sum, r) => sum + (r.decodedBodySize || 0), 0),
        scripts: scripts.map((r) => `${r.name.split('/').pop()} ${Math.round(r.decodedBodySize / 1000)} KB`),
      });
    };
    new PerformanceObserver((list, observer) => {
      const fcp = list.getEntriesByName('first-contentful-paint')[0];
      if (!fcp) return;
      observer.disconnect();
      done(fcp);
    }).observe({ type: 'paint', buffered: true });
  });

async function browserStart(program) {
  const home = makeFixtureHome();
  const browser = await launchChromium(home);
  const spawnedAt = performance.timeOrigin + performance.now();
  const child = spawn(program, ['--browser'], { env: environment(home), stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const entry = await entryAddress(child);
    const addressAt = performance.timeOrigin + performance.now();
    await browser.page.goto(entry);
    const paint = await browser.page.evaluate(firstContentfulPaint);
    return { address: addressAt - spawnedAt, paint: paint.wall - spawnedAt, pageToPaint: paint.fromNavigation, scriptBytes: paint.scriptBytes, scripts: paint.scripts };
  } finally {
    await browser.close();
    await stop(child);
    removeHome(home);
  }
}

// --- GTK under Xvfb -------------------------------------------------------------------------

const SCREEN = { width: 1280, height: 832 };
const SCALE = 4; // frames are read at a quarter of the size, in grey
const FRAME = { width: SCREEN.width / SCALE, height: SCREEN.height / SCALE };

function freeDisplay() {
  for (let n = 90; n < 200; n += 1) if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  throw new Error('no free X display number');
}

async function waitFor(condition, limitMs, what) {
  const end = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// What one recorded frame shows: how much of the screen is lit (the window), and how many of the
// lit pixels stand out from the window's own background (the page's text and icons).
function frameFacts(frame) {
  const histogram = new Uint32Array(256);
  let lit = 0;
  for (const v of frame) {
    if (v > 8) {
      lit += 1;
      histogram[v] += 1;
    }
  }
  let background = 0;
  for (let v = 1; v < 256; v += 1) if (histogram[v] > histogram[background]) background = v;
  let marks = 0;
  for (const v of frame) if (v > 8 && Math.abs(v - background) > 48) marks += 1;
  return { lit: lit / frame.length, marks: lit > 0 ? marks / lit : 0 };
}

function keepFrames(folder, found) {
  mkdirSync(folder, { recursive: true });
  for (const [name, frame] of Object.entries(found))
    writeFileSync(join(folder, `gtk-${name}.pgm`), Buffer.concat([Buffer.from(`P5 ${FRAME.width} ${FRAME.height} 255\n`), frame.pixels]));
}

// A desktop session's bus with the services a desktop has running before any application starts:
// GVfs's daemon, which GTK's first file lookup asks for, and the accessibility bus, which WebKit's
// web process asks for. Each is started by asking the bus for it.
async function startSession(env) {
  const bus = spawn('/usr/bin/dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    bus.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    bus.on('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
  });
  const sessionEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  const ask = (dest, path, method) => execFileSync('/usr/bin/gdbus', ['call', '--session', '--dest', dest, '--object-path', path, '--method', method], { env: sessionEnv, stdio: 'ignore' });
  ask('org.gtk.vfs.Daemon', '/org/gtk/vfs/Daemon', 'org.freedesktop.DBus.Peer.Ping');
  ask('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress');
  return { env: sessionEnv, stop: () => groupStopped(bus) };
}

// Ends `child`'s whole process group and waits for `child` itself to exit.
async function groupStopped(child) {
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // already gone
  }
  await new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once('exit', resolve)));
}

async function gtkStart(program, sessionRunning) {
  const home = makeFixtureHome();
  const display = freeDisplay();
  const xvfb = spawn('/usr/bin/Xvfb', [`:${display}`, '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-br', '-nolisten', 'tcp'], { stdio: 'ignore' });
  let ffmpeg = null;
  let app = null;
  let session = null;
  try {
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${display}`), 10_000, 'Xvfb');
    const env = environment(home, { DISPLAY: `:${display}` });
    if (sessionRunning) session = await startSession(env);
    const frames = [];
    ffmpeg = spawn('/usr/bin/ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-framerate', '60', '-video_size', `${SCREEN.width}x${SCREEN.height}`, '-i', `:${display}`,
      '-draw_mouse', '0', '-vf', `scale=${FRAME.width}:${FRAME.height},format=gray`, '-f', 'rawvideo', 'pipe:1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const size = FRAME.width * FRAME.height;
    let pending = Buffer.alloc(0);
    ffmpeg.stdout.on('data', (chunk) => {
      const at = performance.now();
      pending = Buffer.concat([pending, chunk]);
      while (pending.length >= size) {
        const pixels = pending.subarray(0, size);
        frames.push({ at, facts: frameFacts(pixels), pixels: process.env.BENCH_FRAMES ? Buffer.from(pixels) : null });
        pending = pending.subarray(size);
      }
    });
    await waitFor(() => frames.length > 3, 10_000, 'the screen recording');
    const spawnedAt = performance.now();
    app = session
      ? spawn(program, [], { env: session.env, stdio: 'ignore', detached: true })
      : spawn('/usr/bin/dbus-run-session', ['--', program], { env, stdio: 'ignore', detached: true });
    const mapped = () => frames.find((f) => f.at > spawnedAt && f.facts.lit > 0.2);
    const painted = () => frames.find((f) => f.at > spawnedAt && f.facts.lit > 0.2 && f.facts.marks > 0.01);
    await waitFor(() => painted() !== undefined, 60_000, 'the painted window');
    if (process.env.BENCH_FRAMES) keepFrames(process.env.BENCH_FRAMES, { mapped: mapped(), painted: painted() });
    return { mapped: mapped().at - spawnedAt, painted: painted().at - spawnedAt };
  } finally {
    if (app) await groupStopped(app);
    if (session) await session.stop();
    if (ffmpeg) await stop(ffmpeg);
    await stop(xvfb);
    removeHome(home);
  }
}

const loadBefore = loadavg()[0];
const results = new Map(executables.map((program) => [program, { browser: [], gtk: [], gtkNewSession: [] }]));
for (let i = 0; i < runs; i += 1) for (const program of executables) results.get(program).browser.push(await browserStart(program));
for (let i = 0; i < runs; i += 1) for (const program of executables) results.get(program).gtk.push(await gtkStart(program, true));
for (let i = 0; i < runs; i += 1) for (const program of executables) results.get(program).gtkNewSession.push(await gtkStart(program, false));

console.log(`${runs} fresh starts per backend and executable, alternating; median (min–max)`);
console.log(`load average (1 min) ${loadBefore.toFixed(1)} at the start, ${loadavg()[0].toFixed(1)} at the end`);
for (const [program, { browser, gtk, gtkNewSession }] of results) {
  console.log(`\n${program}`);
  report('browser backend: address printed', browser.map((r) => r.address));
  report('browser backend: first contentful paint', browser.map((r) => r.paint));
  report('browser backend: page load to first paint', browser.map((r) => r.pageToPaint));
  report('browser backend: script loaded before it', browser.map((r) => r.scriptBytes / 1000), 'KB');
  console.log(`  scripts: ${browser[0].scripts.join(', ')}`);
  for (const [kind, starts] of [['session running', gtk], ['session started with it', gtkNewSession]]) {
    report(`GTK, ${kind}: window mapped`, starts.map((r) => r.mapped));
    report(`GTK, ${kind}: first painted frame`, starts.map((r) => r.painted));
    report(`GTK, ${kind}: from mapped to painted`, starts.map((r) => r.painted - r.mapped));
  }
  const ratio = median(gtk.map((r) => r.painted)) / median(browser.map((r) => r.paint));
  console.log(`GTK's first painted frame (session running) against the browser's first paint: ${ratio.toFixed(2)}×`);
}
