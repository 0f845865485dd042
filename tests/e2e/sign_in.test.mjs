// Signing the page in, as a person and as another server on this machine see it: the page keeps
// its session secret where no other origin can read it or make the browser send it, so a server
// on another port of 127.0.0.1 that the same browser visits learns nothing it could run a
// command with; the printed address works once, a reload keeps the page working, and starting
// the program again gives a fresh address.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  endSession, invokeInPage, makeFixtureHome, missingPrerequisite, openBrowser, screenshot, sessionHeader, sessionKey, startApp,
  waitForSignIn,
} from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the sign-in suite: ${missing}`);

const canary = 'Documents/canary.txt';

// Another web server on a port of its own, as a local dashboard or a development server would
// be: it keeps every request the browser sends it.
async function startOtherServer() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    response.setHeader('Content-Type', 'text/html');
    response.end('<!doctype html><title>Another server</title><p>another server</p><img src="/pixel.png">');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const close = () =>
    new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections(); // the browser keeps its connections open
    });
  return { origin, requests, close };
}

// A request to the application as a client of any kind would send it, with `headers` added to
// our own Host (and Origin, for a POST).
async function send(app, path, { method = 'GET', headers = {}, body } = {}) {
  const response = await fetch(`${app.origin}${path}`, {
    method,
    headers: { ...(method === 'POST' ? { Origin: app.origin, 'Content-Type': 'application/json' } : {}), ...headers },
    body,
  });
  // An event stream that was let in would never end: its status is all this needs.
  if (response.headers.get('content-type')?.startsWith('text/event-stream')) {
    await response.body.cancel();
    return { status: response.status, text: '' };
  }
  return { status: response.status, text: await response.text() };
}

const trashCanary = (home) => JSON.stringify({ cmd: 'move_to_trash', args: { path: join(home, canary) } });

describe('signing the page in', { skip: missing ?? false }, () => {
  let home;
  let app;
  let other;
  let browser;
  let page;
  let secret;

  before(async () => {
    home = makeFixtureHome({ [canary]: 'must stay where it is\n' });
    app = await startApp(home);
    other = await startOtherServer();
    browser = await openBrowser(home, app.origin, { alsoAllowed: [other.origin] });
    page = await browser.context.newPage();
    await page.goto(app.entry);
    await page.locator('.brand-name').waitFor();
    secret = await waitForSignIn(page);
  });

  after(async () => {
    await other?.close();
    await endSession({ browser, app, home });
  });

  it('takes the token out of the address and works through the page', async () => {
    assert.equal(page.url(), `${app.origin}/index.html`);
    // The tab's history holds the page without the token too.
    await page.goBack();
    await page.goForward();
    await page.locator('.brand-name').waitFor();
    assert.equal(page.url(), `${app.origin}/index.html`);
    assert.deepEqual(await invokeInPage(page, 'get_run_in_background'), { status: 200, ok: true, body: false });
    await screenshot(page, 'signed-in');
  });

  it('lets another loopback server the browser visits learn nothing that runs a command', async () => {
    // Both in a tab of its own and in the page's own tab, then back.
    const tab = await browser.context.newPage();
    await tab.goto(`${other.origin}/`);
    await tab.locator('p').waitFor();
    await page.goto(`${other.origin}/from-the-page`);
    await page.goBack();
    await page.locator('.brand-name').waitFor();
    assert.ok(other.requests.length >= 3, JSON.stringify(other.requests));

    for (const { headers } of other.requests) {
      assert.ok(!JSON.stringify(headers).includes(secret), `the other server received the secret: ${JSON.stringify(headers)}`);
      // Replayed with our Host and Origin, whatever it carried (its cookies first of all).
      const replayed = { ...headers, host: undefined, origin: undefined, connection: undefined, 'content-length': undefined };
      for (const key of Object.keys(replayed)) if (replayed[key] === undefined) delete replayed[key];
      const invoked = await send(app, '/invoke', { method: 'POST', headers: replayed, body: trashCanary(home) });
      assert.equal(invoked.status, 401, invoked.text);
      assert.equal((await send(app, '/events', { headers: replayed })).status, 401);
    }
    assert.ok(existsSync(join(home, canary)), 'the canary went to the Trash');
    await tab.close();
  });

  it('refuses the old session cookie alone, even with the secret in it, on every closed route', async () => {
    const cookie = { Cookie: `brisklane_session_${app.port}=${secret}` };
    const invoked = await send(app, '/invoke', { method: 'POST', headers: cookie, body: trashCanary(home) });
    assert.equal(invoked.status, 401, invoked.text);
    assert.equal((await send(app, '/events', { headers: cookie })).status, 401);
    assert.equal((await send(app, '/reply?stream=x&call=c1', { headers: cookie })).status, 401);
    assert.ok(existsSync(join(home, canary)), 'the canary went to the Trash');
  });

  it('serves the event stream only to a client with the secret', async () => {
    assert.equal((await send(app, '/events')).status, 401);
    assert.equal((await send(app, '/events', { headers: { [sessionHeader]: '0'.repeat(64) } })).status, 401);
    assert.equal((await send(app, '/events', { headers: { [sessionHeader]: secret } })).status, 200);
  });

  it('keeps the page signed in across a reload, and its events flowing', async () => {
    await page.reload();
    await page.locator('.brand-name').waitFor();
    assert.equal(await page.evaluate((key) => sessionStorage.getItem(key), sessionKey), secret);
    assert.deepEqual(await invokeInPage(page, 'get_run_in_background'), { status: 200, ok: true, body: false });
    // A dialog reaches the page as an event on its own stream, and its answer comes back.
    const events = page.waitForResponse((r) => new URL(r.url()).pathname === '/events');
    await page.reload();
    await page.locator('.brand-name').waitFor();
    await events;
    const chosen = page.evaluate(
      ([key, header]) =>
        fetch('/invoke', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', [header]: sessionStorage.getItem(key) },
          body: JSON.stringify({ cmd: 'shell:popup_menu', args: { items: [{ id: 'open', label: 'Open' }], x: 10, y: 10 } }),
        }).then((r) => r.json()),
      [sessionKey, sessionHeader],
    );
    await page.getByRole('menuitem', { name: 'Open' }).click();
    assert.deepEqual(await chosen, { ok: true, value: 'open' });
  });

  it('serves the printed address once, and a second start gives a fresh one', async () => {
    const again = await browser.context.newPage();
    const used = await again.goto(app.entry);
    assert.equal(used?.status(), 403);
    await again.close();

    // Someone who closed the browser starts the program again: it finds the one running,
    // prints a fresh address and ends.
    const second = await startApp(home);
    assert.equal(second.port, app.port);
    assert.notEqual(second.entry, app.entry);
    assert.equal(await second.exited, 0, second.stderr());
    const fresh = await openBrowser(home, app.origin);
    try {
      const tab = await fresh.context.newPage();
      await tab.goto(second.entry);
      await tab.locator('.brand-name').waitFor();
      assert.equal(await waitForSignIn(tab), secret);
      assert.deepEqual(await invokeInPage(tab, 'get_run_in_background'), { status: 200, ok: true, body: false });
    } finally {
      await fresh.close();
    }
  });
});
