// How the disk map copes with the 1,000,000-file bench tree, in Debian's Chromium against the real
// executable (browser mode, fixture HOME). The folder is chosen through "Choose Folder…", so the
// back end answers the detailed tree: every file a node.
//
//   BRISKLANE_EXE=build/release/src/brisklane [DISKMAP_FORM=json] [DISKMAP_PROFILE=FILE] node bench/ui_disk_map.mjs [HOVERS] [DRILLS]
//
// The page takes the tree in its binary form; with DISKMAP_FORM=json the bench takes the page's
// request for it out of each call, so the same build shows the JSON reply every other caller gets.
// (defaults 300 and 20; the tree is built under $BENCH_DATA, default /work/bench-data, by
// bench/scan_make_tree.py when it is missing.) Prints, from the page's own performance marks:
// the reply's arrival, its parse and the first frame of the map; then the main-thread work per
// frame while hovering and while drilling in and out, as the median, 95th percentile and maximum.
//
// Work per frame: the input's handling and the render it scheduled (from the event at the window
// to the end of that render), plus the drawing of the animation frame; frames of an animation
// that no input started count their drawing alone. Waiting for the display's refresh is not work.
// With DISKMAP_PROFILE, the sunburst's drilling is also recorded by Chromium's sampling profiler
// (through a CDP session) into FILE, which Chromium's DevTools open, and the functions with the
// most time of their own are printed.
// A canvas records its drawing and paints it later; reading one pixel back at the end of each
// frame makes that painting happen inside the frame, so it is counted too.

import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { endSession, makeFixtureHome, missingPrerequisite, openAppPage, openBrowser, repoRoot, startApp } from '../tests/e2e/harness.mjs';

const hovers = Number(process.argv[2] ?? 300);
const drills = Number(process.argv[3] ?? 20);
const data = process.env.BENCH_DATA ?? '/work/bench-data';
const tree = join(data, 'scan-tree');
const form = process.env.DISKMAP_FORM ?? 'binary';

const missing = missingPrerequisite();
if (missing) {
  console.error(`cannot run: ${missing}`);
  process.exit(1);
}
if (!existsSync(tree)) execFileSync('python3', [join(repoRoot, 'bench/scan_make_tree.py'), tree], { stdio: 'inherit' });

// Runs in the page before its scripts: times every animation-frame callback and every input.
function instrument() {
  const frames = [];
  const inputs = [];
  window.__bench = { frames, inputs };
  // The page polls while it scans; the default buffer of 250 entries would drop the tree's reply,
  // which a long command sends from /reply once it announces that the answer is ready.
  performance.setResourceTimingBufferSize(100_000);
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) =>
    request((time) => {
      const start = performance.now();
      try {
        callback(time);
        for (const canvas of document.querySelectorAll('canvas.map-canvas')) canvas.getContext('2d')?.getImageData(0, 0, 1, 1);
      } finally {
        frames.push({ start, end: performance.now() });
      }
    });
  for (const type of ['pointermove', 'click', 'keydown']) {
    window.addEventListener(type, () => {
      const entry = { type, start: performance.now(), end: 0 };
      inputs.push(entry);
      // Queued after the page's own handlers and the render they scheduled.
      window.addEventListener(type, () => queueMicrotask(() => queueMicrotask(() => (entry.end = performance.now()))), { once: true });
    }, { capture: true });
  }
}

// Frame work between two moments: each frame's drawing, plus the input handled before it.
function frameWork(bench, from, to) {
  const frames = bench.frames.filter((f) => f.start >= from && f.end <= to).sort((a, b) => a.start - b.start);
  const inputs = bench.inputs.filter((i) => i.start >= from && i.end > 0 && i.end <= to);
  let previous = from;
  return frames.map((frame) => {
    const handled = inputs.filter((i) => i.start >= previous && i.end <= frame.start).reduce((sum, i) => sum + (i.end - i.start), 0);
    previous = frame.end;
    return handled + (frame.end - frame.start);
  });
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
// The functions of a CPU profile with the most sampled time of their own.
function printHottest(profile, count = 15) {
  const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  profile.samples.forEach((id, i) => {
    const { callFrame: f } = byNode.get(id);
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`profile: ${total.toFixed(0)} ms sampled; most time of their own:`);
  for (const [key, ms] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, count))
    console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${key}`);
}

const figures = (label, values) =>
  console.log(`${label.padEnd(34)} frames ${String(values.length).padStart(5)}  median ${percentile(values, 50).toFixed(1)} ms  p95 ${percentile(values, 95).toFixed(1)} ms  max ${Math.max(...values).toFixed(1)} ms`);

const home = makeFixtureHome();
const app = await startApp(home);
const browser = await openBrowser(home, app.origin);
try {
  await browser.context.addInitScript(instrument);
  if (form === 'json')
    await browser.context.route('**/invoke', (route) => {
      const body = JSON.parse(route.request().postData() ?? '{}');
      delete body.binary;
      return route.continue({ postData: JSON.stringify(body) });
    });
  const page = await openAppPage(browser, app);
  await page.getByRole('button', { name: 'Browse Files by Location' }).click();
  await page.locator('.sidebar').getByRole('button', { name: 'Choose Folder', exact: true }).click();
  await page.locator('.page-dialog-path').fill(tree);
  const started = Date.now();
  await page.locator('.page-dialog').getByRole('button', { name: 'Done' }).click();
  await page.waitForFunction(() => performance.getEntriesByName('diskmap:layout-painted').length > 0, null, { timeout: 30 * 60_000, polling: 200 });
  const first = await page.evaluate(() => {
    const answered = performance.getEntriesByName('diskmap:scan-answered')[0].startTime;
    const painted = performance.getEntriesByName('diskmap:layout-painted')[0].startTime;
    const reply = performance
      .getEntriesByType('resource')
      .filter((r) => /\/(invoke|reply)(\?|$)/.test(r.name) && r.responseEnd <= answered)
      .sort((a, b) => b.decodedBodySize - a.decodedBodySize)[0];
    return { received: reply.responseEnd, bytes: reply.decodedBodySize, requested: reply.startTime, answered, painted };
  });
  console.log(`tree ${tree} (${form} form); scan and reply ${((Date.now() - started) / 1000).toFixed(1)} s wall`);
  console.log(`reply ${(first.bytes / 1e6).toFixed(0)} MB: request to last byte ${((first.received - first.requested) / 1000).toFixed(2)} s`);
  console.log(`last byte to decoded answer        ${(first.answered - first.received).toFixed(0)} ms`);
  console.log(`decoded answer to first map frame  ${(first.painted - first.answered).toFixed(0)} ms`);
  console.log(`last byte to first map frame       ${(first.painted - first.received).toFixed(0)} ms`);

  const canvas = page.locator('[data-pane=treemap] canvas.map-canvas');
  const now = () => page.evaluate(() => performance.now());
  const framesSince = async (from) => frameWork(await page.evaluate(() => window.__bench), from, await now());
  // Moves the pointer through `hovers` points, one per frame, as a person looks around.
  const hover = async (pointAt) => {
    const box = await canvas.boundingBox();
    const from = await now();
    for (let i = 0; i < hovers; i += 1) {
      const [x, y] = pointAt(i, box);
      await page.mouse.move(box.x + x, box.y + y);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    }
    await page.waitForTimeout(600);
    return framesSince(from);
  };
  // Opens the first item, lets its entrance run, goes back up; each time a folder is laid out anew.
  const drill = async (pauseMs) => {
    const from = await now();
    await canvas.focus();
    for (let i = 0; i < drills; i += 1) {
      await page.keyboard.press('Home');
      await page.keyboard.press('Enter');
      await page.waitForTimeout(pauseMs);
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(pauseMs);
    }
    return framesSince(from);
  };

  await page.waitForTimeout(1_000);
  const columns = 30;
  figures('treemap, hovering', await hover((i, box) => [5 + ((i % columns) / columns) * (box.width - 10), 5 + ((Math.floor(i / columns) % 12) / 12) * (box.height - 10)]));
  figures('treemap, drilling in and out', await drill(500));

  await page.getByRole('button', { name: 'Sunburst' }).click();
  await page.waitForTimeout(1_500);
  const ring = (i, box) => {
    const angle = (i / 40) * 2 * Math.PI;
    const radius = (0.25 + 0.6 * ((i % 40) / 40)) * Math.min(box.width, box.height) * 0.5;
    return [box.width / 2 + radius * Math.sin(angle), box.height / 2 - 0.74 * radius * Math.cos(angle)];
  };
  figures('sunburst, hovering', await hover(ring));
  const profiler = process.env.DISKMAP_PROFILE ? await browser.context.newCDPSession(page) : null;
  if (profiler) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
    await profiler.send('Profiler.start');
  }
  figures('sunburst, drilling in and out', await drill(700));
  if (profiler) {
    const { profile } = await profiler.send('Profiler.stop');
    writeFileSync(process.env.DISKMAP_PROFILE, JSON.stringify(profile));
    printHottest(profile);
  }
  if (browser.record.pageErrors.length > 0) console.error('page errors:', browser.record.pageErrors);
} finally {
  await endSession({ browser, app, home });
}
