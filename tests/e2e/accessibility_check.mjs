// Every view of the main window through axe, in every theme: each view once its scan has run
// (or its data has loaded) over a home holding what the views' own flows read, and as it opens
// before a scan, then again in each other theme, chosen from the toolbar as a person would. No
// view may have a finding of moderate impact or worse: nothing critical or serious (a text below
// its contrast, a control without a name), and no skipped heading level either. One application start serves every theme: the results stay in the window
// while the themes change. axe is injected through the browser's own evaluation, which the
// page's content security policy leaves alone, so the policy stays as the application sends it.
// The themes are shared out over a few test files that run side by side, each with its own
// application start.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertQuietPage, endFixtureSession, missingPrerequisite, removeHome, startFixtureSession } from './harness.mjs';
import { makeAppsFixture, plist } from './apps_fixture.mjs';
import { makeChatHome, makeDevJunkHome } from './devjunk_fixture.mjs';
import { makeJunkHome } from './junk_fixture.mjs';
import { makePrivacyHome } from './privacy_fixture.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the accessibility check: ${missing}`);

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const ffmpeg = (...args) => execFileSync('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
const DAY_MS = 86_400_000;

// The applications fixture with the homes of the junk, developer junk, chat and privacy flows
// laid over it, an app without an icon (drawn as a monogram), pictures with a near and an exact
// copy, a large old video, a saved Mail attachment and an item in the Trash.
function makeEveryViewFixture() {
  const fixture = makeAppsFixture();
  try {
    return { ...fixture, pictures: fillEveryViewHome(fixture.home) };
  } catch (error) {
    removeHome(fixture.home);
    rmSync(fixture.system, { recursive: true, force: true });
    throw error;
  }
}

// Lays the other flows' homes and the extra files over `home`; answers its pictures folder.
function fillEveryViewHome(home) {
  for (const make of [makeJunkHome, makeDevJunkHome, makeChatHome, makePrivacyHome]) {
    const other = make();
    // The developer home's second name for its projects folder points into that home.
    cpSync(other, home, { recursive: true, filter: (path) => path !== join(other, 'dev') });
    removeHome(other);
  }
  const write = (relative, contents) => {
    mkdirSync(dirname(join(home, relative)), { recursive: true });
    writeFileSync(join(home, relative), contents);
  };
  write('Applications/Plain Editor.app/Contents/Info.plist', plist({ CFBundleIdentifier: 'org.example.plain', CFBundleName: 'Plain Editor', CFBundleShortVersionString: '1.0' }));
  write('Applications/Plain Editor.app/Contents/MacOS/plain', Buffer.alloc(8192, 3));
  write('Library/Mail/V10/INBOX.mbox/Attachments/12/2/invoice.pdf', Buffer.alloc(4096, 'p'));
  const pictures = join(home, 'Pictures');
  mkdirSync(pictures, { recursive: true });
  ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=800x600', '-frames:v', '1', join(pictures, 'holiday.bmp'));
  ffmpeg('-i', join(pictures, 'holiday.bmp'), '-vf', 'scale=400:300', join(pictures, 'holiday small.bmp'));
  cpSync(join(pictures, 'holiday.bmp'), join(pictures, 'holiday copy.bmp'));
  ffmpeg('-i', join(pictures, 'holiday.bmp'), join(home, 'Desktop/Screenshot 2024-01-02 at 10.00.00.png'));
  const video = join(home, 'Movies/trip.mov');
  mkdirSync(join(home, 'Movies'), { recursive: true });
  execFileSync('fallocate', ['-l', String(60 * 1024 * 1024), video]);
  const old = new Date(Date.now() - 400 * DAY_MS);
  utimesSync(video, old, old);
  write('.local/share/Trash/files/old notes.txt', 'notes\n');
  write('.local/share/Trash/info/old notes.txt.trashinfo', `[Trash Info]\nPath=${join(home, 'old notes.txt')}\nDeletionDate=2024-01-02T10:00:00\n`);
  return pictures;
}

// What a view needs before it is checked the first time: its scan started and the element that
// shows the outcome; a dialog on the way is checked while open, its findings answered. The
// result then stays in the window. A view not named here is checked as it opens, once its data
// has loaded.
const SCAN = 120_000;
const scans = {
  insights: async (pane) => {
    await pane.getByRole('button', { name: 'Analyze Storage' }).click();
    await pane.getByTestId('insights-view').waitFor({ timeout: SCAN });
  },
  junk: async (pane) => {
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.locator('[data-testid=junk-item], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  large: async (pane) => {
    await pane.getByTestId('large-hero-scan').click();
    await pane.locator('[data-testid=large-table], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  duplicates: async (pane) => {
    await pane.locator('[data-testid=dup-chip][data-path="/"]').click();
    await pane.locator('[data-testid=dup-chip][data-path="~/Pictures"]').click();
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.locator('[data-testid=dup-group], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  similar: async (pane) => {
    await pane.getByRole('button', { name: 'Pictures' }).click();
    await pane.getByTestId('similar-scan-now').click();
    await pane.locator('[data-testid=similar-group], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  photosdupes: async (pane) => {
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.locator('[data-testid=photosdupes-unsupported], [data-testid=photos-group], [data-testid=empty-state], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  compress: async (pane, page, fixture, colours) => {
    await pane.getByRole('button', { name: 'Add Files…' }).first().click();
    await page.locator('.page-dialog').waitFor();
    const { faults } = await runAxe(page, 'compress', colours);
    await page.locator('.page-dialog-path').fill(join(fixture.pictures, 'holiday.bmp'));
    await page.locator('.page-dialog').getByRole('button', { name: 'Done' }).click();
    await pane.getByTestId('compress-row').waitFor();
    return faults.map((fault) => `its open dialog: ${fault}`);
  },
  largest: async (pane) => {
    await pane.getByTestId('largest-target-home').click();
    await pane.getByTestId('largest-hero-scan').click();
    await pane.locator('[data-testid=largest-table], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  applejunk: async (pane) => {
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.getByRole('tab', { name: /^Mail attachment copies \(\d+\)$/ }).waitFor({ timeout: SCAN });
  },
  chatattach: async (pane) => {
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.locator('[data-testid=chatattach-table], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  cloud: async (pane) => {
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.locator('[data-testid=icloud-summary], [data-testid=empty-state], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  clouds: async (pane) => {
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.locator('[data-testid=clouds-provider], [data-testid=empty-state], .scan-failed').first().waitFor({ timeout: SCAN });
  },
  devjunk: async (pane) => {
    await pane.getByRole('button', { name: 'Scan Now' }).click();
    await pane.locator('[data-testid=devjunk-item], .scan-failed').first().waitFor({ timeout: SCAN });
  },
};

// Views that start again at every visit, and the element that says they have their data.
const loads = {
  monitor: (pane) => pane.getByTestId('reading-cpu').waitFor({ timeout: SCAN }),
  // Until its listing arrives the Trash's buttons are held disabled, and a check that starts
  // then reads them half-way through the change.
  trash: (pane) => pane.locator('[data-testid=trash-table], .empty-state').first().waitFor({ timeout: SCAN }),
};

// A view has loaded when nothing in it spins and its scan button is free again.
const settled = (page, view) =>
  page.waitForFunction(
    (id) => {
      const pane = document.querySelector(`[data-pane=${id}]`);
      return pane !== null && pane.querySelector('.spinner, .scan-progress') === null && pane.querySelector('[data-scan-action]:disabled') === null;
    },
    view,
    { timeout: SCAN },
  );

// axe over the whole page as it is drawn (the shown view, the sidebar, the toolbar and any
// dialog or menu on top) once its transitions and other finite animations have ended. Answers
// the findings of moderate impact or worse, how many rules applied and how many elements the
// shown view holds. `colours` limits it to the rules about colour.
const runAxe = (page, view, colours) =>
  page.evaluate(async ([id, colourRulesOnly]) => {
    const ending = document.getAnimations().filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((animation) => animation.finished.catch(() => {})));
    const options = { resultTypes: ['violations'], ...(colourRulesOnly ? { runOnly: { type: 'rule', values: ['color-contrast', 'link-in-text-block'] } } : {}) };
    const result = await window.axe.run({ exclude: [['[data-pane][hidden]']] }, options);
    const faults = result.violations
      .filter((v) => v.impact !== 'minor')
      .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id}: ${n.target.join(' ')} — ${n.failureSummary.split('\n').slice(1).join(' ').trim()}`));
    const rules = new Set([...result.passes, ...result.violations, ...result.incomplete].map((r) => r.id)).size;
    const nodes = id ? document.querySelectorAll(`[data-pane=${id}] *`).length : 0;
    return { faults, rules, nodes };
  }, [view, colours]);

// What one check looked at, printed as it goes.
const count = (n, one, other) => `${n} ${n === 1 ? one : other}`;
const report = (what, rules, nodes, faults) =>
  console.log(`${what}: ${count(rules, 'rule', 'rules')}${nodes === null ? '' : ` over its ${count(nodes, 'element', 'elements')}`}, ${faults.length === 0 ? 'nothing found' : count(faults.length, 'finding', 'findings')}`);

// The checks of part `part` (from 0) of `parts`: the themes whose place in the Appearance menu
// leaves `part` divided by `parts`. The part holding the first theme also checks that a theme
// shows at once when motion is reduced.
export function describeAccessibility({ part, parts }) {
  describe(`accessibility of every view, themes of part ${part + 1} of ${parts}`, { skip: missing ?? false }, () => {
    let fixture;
    const session = {};
    let opening; // a second page of the same application, where every view shows as it opens
    let views;

    before(async () => {
      fixture = makeEveryViewFixture();
      await startFixtureSession(fixture, session);
      // The pages are read at rest: with motion reduced, as the system setting asks, a colour
      // that changes with the theme or a view that comes into sight is not caught half-way.
      await session.page.emulateMedia({ reducedMotion: 'reduce' });
      await session.page.evaluate(axeSource);
      views = await session.page.locator('.sidebar [data-view]').evaluateAll((items) => items.map((item) => item.dataset.view));
    });

    after(() => endFixtureSession(session, fixture));

    const appearance = (page) => page.getByRole('button', { name: 'Appearance' });

    // Chooses `theme` from the Appearance menu of `page`, then opens the menu again and checks it
    // in that theme (`colours` as runAxe takes it).
    async function chooseTheme(page, theme, colours) {
      await appearance(page).click();
      await page.getByRole('menuitemradio').filter({ hasText: theme }).click();
      await page.waitForFunction((id) => document.documentElement.dataset.theme === id, theme.toLowerCase());
      await appearance(page).click();
      const menu = page.getByRole('menu');
      await menu.waitFor();
      const { faults, rules } = await runAxe(page, null, colours);
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      report(`${theme} · the Appearance menu`, rules, null, faults);
      return faults.map((fault) => `${theme} · the Appearance menu: ${fault}`);
    }

    // Shows `view` on `page`, readies it when `ready` says so, and checks it; a dialog the view
    // opens by itself (the Trash's access prompt) is checked with it, then closed.
    async function checkView(page, view, { theme, ready, colours, state }) {
      await page.locator(`.sidebar [data-view=${view}]`).click();
      const pane = page.locator(`[data-pane=${view}]`);
      await pane.waitFor();
      const early = ready ? ((await scans[view](pane, page, fixture, colours)) ?? []) : [];
      await loads[view]?.(pane);
      await settled(page, view);
      // The pointer rests on the sidebar item just clicked; its tooltip would be read as page
      // content outside every landmark. Leaving the page hides it, as a person's pointer would.
      await page.evaluate(() => document.documentElement.dispatchEvent(new MouseEvent('mouseleave')));
      const { faults: shown, rules, nodes } = await runAxe(page, view, colours);
      const faults = [...early, ...shown];
      const dialog = page.locator('.modal-overlay');
      if (await dialog.count()) {
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
      }
      report(`${theme} · ${view} ${state}`, rules, nodes, faults);
      return faults.map((fault) => `${theme} · ${view} ${state}: ${fault}`);
    }

    // The first theme runs every rule; the others only the rules about colour, since a theme
    // changes colours alone and the other rules read the same document in every theme. The scans
    // run in the part's first theme, and their results stay for its other themes.
    it('finds nothing of moderate impact or worse in any view, before or after its scan, theme by theme', async () => {
      const { page } = session;
      await appearance(page).click();
      const themes = await page.getByRole('menuitemradio').locator('.theme-name').allTextContents();
      await page.keyboard.press('Escape');
      assert.ok(views.length >= 29, views.join(', '));
      assert.ok(themes.length >= 2, themes.join(', '));
      const scanned = views.filter((view) => scans[view]);
      const mine = [...themes.entries()].filter(([index]) => index % parts === part);
      assert.ok(mine.length >= 1, `no theme for part ${part + 1} of ${parts}: ${themes.join(', ')}`);
      const faults = [];
      for (const [index, theme] of mine) {
        const colours = index !== 0;
        const first = theme === mine[0][1];
        // A page in the background has its timers and frames held back; the page being checked
        // is brought to the front.
        await page.bringToFront();
        faults.push(...(await chooseTheme(page, theme, colours)));
        for (const view of views)
          faults.push(...(await checkView(page, view, { theme, ready: first && view in scans, colours, state: scans[view] ? 'after its scan' : 'with its data' })));
        // The second page is opened after the first one's dialogs were answered, and loads the
        // theme the first one stored.
        if (first) {
          opening = await session.browser.context.newPage();
          await opening.emulateMedia({ reducedMotion: 'reduce' });
          await opening.goto(`${session.app.origin}/index.html`);
        } else {
          await opening.bringToFront();
          await opening.reload();
        }
        await opening.locator('.brand-name').waitFor();
        // The page paints its first frame in the default theme and applies the stored one just
        // after; a check under way would read both.
        await opening.waitForFunction((id) => document.documentElement.dataset.theme === id, theme.toLowerCase());
        await opening.evaluate(axeSource);
        for (const view of scanned) faults.push(...(await checkView(opening, view, { theme, ready: false, colours, state: 'before its scan' })));
      }
      assert.equal(faults.length, 0, `findings:\n${faults.join('\n')}`);
    });

    // The heading's colour is read in the very moment the theme lands on the page, before a frame
    // could end a transition, and again once every transition has ended: the two are the same.
    it('shows a chosen theme at once when motion is reduced', { skip: part !== 0 }, async () => {
      const { page } = session;
      await page.bringToFront();
      const next = (await page.evaluate(() => document.documentElement.dataset.theme)) === 'ocean' ? 'Forest' : 'Ocean';
      await page.evaluate(() => {
        window.__heading = () => getComputedStyle(document.querySelector('[data-pane]:not([hidden]) h1')).color;
        window.__landed = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            observer.disconnect();
            resolve(window.__heading());
          });
          observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
        });
      });
      await appearance(page).click();
      await page.getByRole('menuitemradio').filter({ hasText: next }).click();
      const landed = await page.evaluate(() => window.__landed);
      await page.waitForFunction(() => document.getAnimations().every((animation) => animation.effect?.getComputedTiming().endTime === Infinity));
      assert.equal(landed, await page.evaluate(() => window.__heading()));
    });

    it('left no page error, policy violation or outside request', async () => {
      await assertQuietPage(session.browser, session.page);
      await assertQuietPage(session.browser, opening);
    });
  });
}
