// A fixture for the App Updater: a local HTTPS server on 127.0.0.1 whose certificate is signed
// by an authority made for the run (openssl), serving an appcast feed, its download and the App
// Store lookup; two apps in the fixture HOME (one with a feed, one with a store receipt), both
// carrying the stand-in signature; a stand-in Homebrew with one service; and the stand-in tools
// of tests/fixtures/updates. The app's test start reads all of it from the fixture file.

import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { plist } from './apps_fixture.mjs';
import { makeFixtureHome, repoRoot } from './harness.mjs';

const tools = join(repoRoot, 'tests/fixtures/updates');
export const TEAM = 'TEAMFEED01';

function write(path, contents, mode) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, contents);
  if (mode) chmodSync(path, mode);
}

// An authority and a certificate for 127.0.0.1 that it signs (the achievements test uses them too).
export function makeCertificates(dir) {
  const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  openssl('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '1', '-subj', '/CN=Brisklane Test Authority',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  writeFileSync(join(dir, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n');
  openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem', '-days', '1',
    '-extfile', 'server.ext');
  return { ca: join(dir, 'ca.pem'), key: readFileSync(join(dir, 'server.key')), cert: readFileSync(join(dir, 'server.pem')) };
}

// Serves `routes` (path -> { body, type }) and records every request path.
export async function startServer(certificates, routes) {
  const requests = [];
  const server = createServer({ key: certificates.key, cert: certificates.cert }, (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'https://127.0.0.1').pathname);
    requests.push(request.url);
    const route = routes.get(path);
    if (!route) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': route.type }).end(route.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `https://127.0.0.1:${server.address().port}`, requests, close: () => new Promise((r) => server.close(r)) };
}

function writeApp(bundle, { id, version, feed }) {
  const keys = { CFBundleIdentifier: id, CFBundleShortVersionString: version, CFBundleExecutable: 'app' };
  if (feed) keys.SUFeedURL = feed;
  write(join(bundle, 'Contents/Info.plist'), plist(keys));
  write(join(bundle, 'Contents/MacOS/app'), `#!/bin/sh\necho ${version}\n`, 0o755);
  execFileSync(join(tools, 'codesign'), ['--force', '--sign', TEAM, bundle]);
}

function script(path, body) {
  write(path, `#!/bin/sh\n${body}`, 0o755);
  return path;
}

export const updatesFixture = {
  feedApp: 'Applications/Feed Tool.app',
  storeApp: 'Applications/Store Tool.app',
};

// Returns { home, system, fixtureFile, server, openLog, brewLog, tempParent, stop }.
export async function makeUpdatesFixture() {
  const home = makeFixtureHome();
  const system = mkdtempSync(join(tmpdir(), 'brisklane-e2e-updates-'));
  const certificates = makeCertificates(mkdtempSync(join(system, 'tls-')));
  const routes = new Map();
  const server = await startServer(certificates, routes);

  // The new version, packed as its maker publishes it.
  const build = join(system, 'build');
  writeApp(join(build, 'Feed Tool.app'), { id: 'com.vendor.feedtool', version: '2.0' });
  execFileSync('zip', ['-qr', join(system, 'Feed Tool-2.0.zip'), 'Feed Tool.app'], { cwd: build });
  routes.set('/downloads/Feed Tool-2.0.zip', { body: readFileSync(join(system, 'Feed Tool-2.0.zip')), type: 'application/zip' });
  routes.set('/appcast.xml', {
    type: 'application/xml',
    body: `<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>Feed Tool</title>
<item><title>2.0</title><enclosure url="${server.origin}/downloads/Feed%20Tool-2.0.zip?channel=stable&amp;arch=arm64" sparkle:version="200" sparkle:shortVersionString="2.0" length="1"/></item>
<item><title>1.0</title><enclosure url="${server.origin}/downloads/Feed%20Tool-1.0.zip" sparkle:version="100" sparkle:shortVersionString="1.0"/></item>
</channel></rss>`,
  });
  routes.set('/lookup', { type: 'application/json', body: JSON.stringify({ resultCount: 1, results: [{ trackId: 1234, version: '5.0' }] }) });

  writeApp(join(home, updatesFixture.feedApp), { id: 'com.vendor.feedtool', version: '1.0', feed: `${server.origin}/appcast.xml` });
  writeApp(join(home, updatesFixture.storeApp), { id: 'com.vendor.storetool', version: '5.0' });
  write(join(home, updatesFixture.storeApp, 'Contents/_MASReceipt/receipt'), 'receipt');

  const prefix = join(system, 'opt/homebrew');
  mkdirSync(join(prefix, 'bin'), { recursive: true });
  copyFileSync(join(tools, 'brew'), join(prefix, 'bin/brew'));
  chmodSync(join(prefix, 'bin/brew'), 0o755);
  write(join(prefix, 'bin/casks.json'), JSON.stringify({ formulae: [], casks: [] }));
  write(join(prefix, 'bin/services.json'), '[{"name":"redis","status":"none","user":null}]');
  mkdirSync(join(prefix, 'Cellar/redis/7.2.4'), { recursive: true });

  const openLog = join(system, 'open.log');
  const tempParent = join(system, 'tmp');
  mkdirSync(tempParent);
  for (const dir of ['Applications', 'System/Applications', 'Library']) mkdirSync(join(system, dir), { recursive: true });
  const fixtureFile = join(system, 'fixture.json');
  write(fixtureFile, JSON.stringify({
    apps_roots: {
      applications: join(system, 'Applications'), system_applications: join(system, 'System/Applications'), library: join(system, 'Library'),
      homebrew_prefixes: [prefix],
    },
    updates: { app_store_lookup: server.origin, ca_file: certificates.ca, temp_parent: tempParent },
    tools: {
      codesign: join(tools, 'codesign'), spctl: join(tools, 'spctl'), ditto: join(tools, 'ditto'), hdiutil: join(tools, 'hdiutil'),
      pgrep: script(join(system, 'fake-pgrep'), 'exit 1\n'),
      open: script(join(system, 'fake-open'), `printf '%s\\n' "$*" >> '${openLog}'\n`),
      sw_vers: script(join(system, 'fake-sw_vers'), 'echo 14.5\n'),
      defaults: script(join(system, 'fake-defaults'), 'echo en_GB\n'),
      softwareupdate: script(join(system, 'fake-softwareupdate'),
        "printf 'Software Update Tool\\n\\nFinding available software\\nSoftware Update found the following new or updated software:\\n* Label: macOS Sonoma 14.6-23G80\\n\\tTitle: macOS Sonoma 14.6, Version: 14.6, Size: 1234567K, Recommended: YES, Action: restart,\\n'\n"),
    },
  }));
  return { home, system, fixtureFile, server, openLog, brewLog: join(prefix, 'bin/brew.log'), tempParent, stop: server.close };
}
