// How the Junk view copes with 100,000 items, in Debian's Chromium against the real executable
// (browser mode, fixture HOME). The scan's and the dry run's replies are synthetic, answered in
// the browser, so the figures are the page's own work: what a person waits for between a click
// and the next painted frame.
//
//   node bench/ui_long_lists.mjs [ITEMS] [RUNS]      (defaults 100000 and 3)
//
// Prints one line per step with the median of the runs in milliseconds.

import { endSession, makeFixtureHome, missingPrerequisite, openBrowser, startApp } from '../tests/e2e/harness.mjs';

const itemCount = Number(process.argv[2] ?? 100_000);
const runs = Number(process.argv[3] ?? 3);

const missing = missingPrerequisite();
if (missing) {
  console.error(`cannot run: ${missing}`);
  process.exit(1);
}

const items = Array.from({ length: itemCount }, (_, i) => ({
  path: `/home/u/Library/Caches/com.example.app${i}`,
  name: `com.example.app${i}`,
  size: 4096 * ((i % 977) + 1),
  description: 'Application cache',
  safe_default: i % 3 !== 0,
}));
const scanReply = JSON.stringify({
  ok: true,
  value: [{ id: 'user-caches', label: 'User Caches', description: 'Rebuildable caches', total_size: 1, safe_default: true, items }],
});

// Clicks `selector` (the first match whose text starts with `text`, when given) and answers how
// long until `done` matches and two more frames were painted.
function timeClick({ selector, text, done }) {
  return new Promise((resolve, reject) => {
    const target = [...document.querySelectorAll(selector)].find((e) => !text || e.textContent.trim().startsWith(text));
    if (!target) return reject(new Error(`nothing to click: ${selector} ${text ?? ''}`));
    const start = performance.now();
    target.click();
    const poll = () => {
      if (!document.querySelector(done)) return requestAnimationFrame(poll);
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
    };
    poll();
  });
}

// Scrolls the long list through its whole length in 20 steps; answers the slowest frame.
function timeScroll() {
  return new Promise((resolve) => {
    const list = document.querySelector('[data-category] .windowed-list') ?? document.querySelector('.view-pane:not([hidden])');
    let step = 0;
    let worst = 0;
    let last = performance.now();
    const next = () => {
      const now = performance.now();
      worst = Math.max(worst, now - last);
      last = now;
      if (step === 20) return resolve(worst);
      step += 1;
      list.scrollTop = (list.scrollHeight * step) / 20;
      requestAnimationFrame(next);
    };
    requestAnimationFrame(next);
  });
}

const steps = [
  ['scan result shown', { selector: 'button', text: 'Scan Now', done: '[data-testid=junk-item]' }],
  ['Show All', { selector: 'button.dup-showmore', done: 'button.dup-showmore[aria-expanded=true]' }],
  ['tick one item', { selector: '[data-testid=junk-item] input', done: '[data-testid=junk-item] input:checked' }],
  ['select all', { selector: '[data-testid=junk-select-all]', done: '[data-testid=junk-select-all]:checked' }],
  ['untick one of all', { selector: '[data-testid=junk-item] input', done: '[data-testid=junk-item] input:not(:checked)' }],
  ['open the dry-run preview', { selector: '[data-testid=junk-review]', done: '[data-testid=preview-count]' }],
];

const home = makeFixtureHome();
const app = await startApp(home);
const browser = await openBrowser(home, app.origin);
const figures = new Map([...steps.map(([name]) => [name, []]), ['scroll: slowest frame', []]]);
try {
  for (let run = 0; run < runs; run += 1) {
    const page = await browser.context.newPage();
    await page.route('**/invoke', async (route) => {
      const { cmd, args } = JSON.parse(route.request().postData() ?? '{}');
      if (cmd === 'scan_system_junk') return route.fulfill({ contentType: 'application/json', body: scanReply });
      if (cmd === 'clean_junk_items' && args?.dryRun)
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value: { paths: args.paths, total_bytes: 1, warnings: [] } }) });
      return route.continue();
    });
    // The entry's token is good for one exchange; later pages carry the cookie it gave.
    await page.goto(run === 0 ? app.entry : `${app.origin}/index.html`);
    await page.locator('button', { hasText: 'Scan Now' }).waitFor();
    for (const [name, step] of steps) {
      figures.get(name).push(await page.evaluate(timeClick, step));
      if (name === 'Show All') figures.get('scroll: slowest frame').push(await page.evaluate(timeScroll));
    }
    await page.close();
  }
} finally {
  await endSession({ browser, app, home });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`Junk view, ${itemCount} items, median of ${runs} runs (ms):`);
for (const [name, values] of figures) console.log(`  ${name.padEnd(26)} ${median(values).toFixed(0).padStart(7)}`);
