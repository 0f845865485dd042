// A fixture HOME and system tree for the applications views: one vendor app with leftovers, a
// launch agent of the user's, a system daemon, a Chrome extension named through its locales, and
// a stand-in launchctl that records how it was called. The app's test start reads the roots and
// the stand-in from the fixture file (`--test-fixture`).

import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { makeFixtureHome } from './harness.mjs';

export const plist = (entries) =>
  '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n' +
  `<plist version="1.0">\n<dict>\n${Object.entries(entries).map(([k, v]) => `\t<key>${k}</key>\n\t${v.startsWith('<') ? v : `<string>${v}</string>`}\n`).join('')}</dict>\n</plist>\n`;

// An icon family with one 16 x 16 run-length coded picture of one opaque colour.
function solidIcns([r, g, b]) {
  const plane = (value) => Buffer.from([0x80 + 130 - 3, value, 0x80 + 126 - 3, value]);
  const member = (type, payload) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(payload.length + 8, 4);
    return Buffer.concat([head, payload]);
  };
  const body = Buffer.concat([member('is32', Buffer.concat([plane(r), plane(g), plane(b)])), member('s8mk', Buffer.alloc(256, 255))]);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

export const appsFixture = {
  app: 'Applications/Vendor Tool.app',
  leftovers: ['Library/Caches/com.vendor.tool', 'Library/Preferences/com.vendor.tool.plist'],
  agent: 'Library/LaunchAgents/com.vendor.agent.plist',
  // Where Google Chrome keeps its profiles on Linux, as the browser table says.
  extension: '.config/google-chrome/Default/Extensions/abcdefghijklmnop',
  extensionName: 'Tab Organiser',
};

function write(path, contents) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, contents);
}

// Returns { home, system, fixtureFile, launchctlLog }.
export function makeAppsFixture() {
  const home = makeFixtureHome();
  const system = mkdtempSync(join(tmpdir(), 'brisklane-e2e-system-'));
  const bundle = join(home, appsFixture.app);
  write(join(bundle, 'Contents/Info.plist'), plist({ CFBundleIdentifier: 'com.vendor.tool', CFBundleName: 'Vendor Tool', CFBundleShortVersionString: '3.1' }));
  write(join(bundle, 'Contents/MacOS/tool'), Buffer.alloc(8192, 7));
  write(join(bundle, 'Contents/Resources/AppIcon.icns'), solidIcns([30, 120, 200]));
  write(join(home, appsFixture.leftovers[0], 'cache.db'), Buffer.alloc(4096, 1));
  write(join(home, appsFixture.leftovers[1]), plist({ lastWindow: 'main' }));
  write(join(home, appsFixture.agent), plist({ Label: 'com.vendor.agent', ProgramArguments: '<array><string>/opt/vendor/agent</string></array>', RunAtLoad: '<true/>' }));
  write(join(system, 'Library/LaunchDaemons/com.vendor.daemon.plist'), plist({ Label: 'com.vendor.daemon' }));
  for (const dir of ['Applications', 'System/Applications']) mkdirSync(join(system, dir), { recursive: true });
  const version = join(home, appsFixture.extension, '1.2_0');
  write(join(version, 'manifest.json'), JSON.stringify({ name: '__MSG_extName__', version: '1.2', default_locale: 'en', update_url: 'https://clients2.google.com/service/update2/crx' }));
  write(join(version, '_locales/en/messages.json'), JSON.stringify({ EXTNAME: { message: `  ${appsFixture.extensionName}  ` } }));
  write(join(version, 'background.js'), Buffer.alloc(4096, 32));

  const launchctlLog = join(system, 'launchctl.log');
  const launchctl = join(system, 'fake-launchctl');
  write(launchctl, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${launchctlLog}'\n`);
  chmodSync(launchctl, 0o755);
  const fixtureFile = join(system, 'fixture.json');
  write(fixtureFile, JSON.stringify({
    apps_roots: { applications: join(system, 'Applications'), system_applications: join(system, 'System/Applications'), library: join(system, 'Library') },
    tools: { launchctl },
  }));
  return { home, system, fixtureFile, launchctlLog };
}
