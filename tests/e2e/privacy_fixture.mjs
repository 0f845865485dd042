// A fixture HOME with what the privacy views read, in the browsers' and the system's own formats:
// Chrome and Firefox profiles laid out as they are on Linux (SQLite history and cookie
// databases made with the sqlite3 tool, cache and site-storage folders in whole 4096-byte
// blocks), a user privacy database, and a recent-documents list as a keyed archive.

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { makeFixtureHome } from './harness.mjs';

const block = (count, fill) => Buffer.alloc(4096 * count, fill);

export const hostileName = '<img src=x onerror=alert(1)>';

export const chrome = {
  profile: '.config/google-chrome/Default',
  cache: '.cache/google-chrome/Default/Cache',
  codeCache: '.cache/google-chrome/Default/Code Cache',
  workerCache: '.config/google-chrome/Default/Service Worker/CacheStorage',
  site: '.config/google-chrome/Default/IndexedDB/https_site.test_0.indexeddb.leveldb',
};
export const firefox = { profile: '.mozilla/firefox/abc.default-release' };
// The browser this suite drives is Chromium itself, so its profile belongs to a running browser.
export const chromium = { cache: '.config/chromium/Default/GPUCache' };

const tccDatabase = 'Library/Application Support/com.apple.TCC/TCC.db';
export const recentList = 'Library/Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.RecentDocuments.sfl2';

function sqlite(home, relative, sql) {
  mkdirSync(dirname(join(home, relative)), { recursive: true });
  execFileSync('/usr/bin/sqlite3', ['-init', '/dev/null', join(home, relative), sql]);
}

const escapeXml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const ref = (index) => `<dict><key>CF$UID</key><integer>${index}</integer></dict>`;

// A shared-file list as the system archives it: $top → root → items, each item naming itself.
function recentListArchive(names) {
  const objects = ['<string>$null</string>', `<dict><key>items</key>${ref(2)}</dict>`];
  objects.push(`<array>${names.map((_, i) => ref(3 + 2 * i)).join('')}</array>`);
  names.forEach((name, i) => objects.push(`<dict><key>Name</key>${ref(4 + 2 * i)}</dict>`, `<string>${escapeXml(name)}</string>`));
  return `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>$archiver</key><string>NSKeyedArchiver</string>
<key>$top</key><dict><key>root</key>${ref(1)}</dict>
<key>$objects</key><array>${objects.join('')}</array></dict></plist>
`;
}

export function makePrivacyHome() {
  const home = makeFixtureHome({
    [`${chrome.cache}/Cache_Data/f_000001`]: block(2, 'c'),
    [`${chrome.codeCache}/js/index`]: block(1, 'j'),
    [`${chrome.profile}/Local Storage/leveldb/000003.log`]: block(1, 'l'),
    [`${chrome.site}/000003.log`]: block(1, 'i'),
    [`${chrome.workerCache}/0a1b2c/index`]: block(1, 'w'),
    '.mozilla/firefox/profiles.ini': '[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\nDefault=1\n',
    [`${firefox.profile}/storage/default/https+++site.test/ls/data.sqlite`]: block(1, 's'),
    [`${chromium.cache}/data_0`]: block(1, 'g'),
    [recentList]: recentListArchive(['Budget.numbers', 'Trip.pdf', hostileName]),
  });
  sqlite(home, `${chrome.profile}/History`, "CREATE TABLE urls(id INTEGER PRIMARY KEY, url TEXT, title TEXT); INSERT INTO urls(url, title) VALUES('https://site.test/', 'Site');");
  sqlite(home, `${chrome.profile}/Cookies`, "CREATE TABLE cookies(host_key TEXT, name TEXT, value TEXT); INSERT INTO cookies VALUES('.site.test', 'session', 'abc');");
  sqlite(home, `${firefox.profile}/places.sqlite`, "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT); INSERT INTO moz_places(url) VALUES('https://site.test/');");
  sqlite(home, `${firefox.profile}/cookies.sqlite`, "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, host TEXT); INSERT INTO moz_cookies(host) VALUES('site.test');");
  sqlite(
    home,
    tccDatabase,
    'CREATE TABLE access (service TEXT NOT NULL, client TEXT NOT NULL, client_type INTEGER NOT NULL, auth_value INTEGER NOT NULL,' +
      ' auth_reason INTEGER NOT NULL, auth_version INTEGER NOT NULL, last_modified INTEGER NOT NULL);' +
      "INSERT INTO access VALUES ('kTCCServiceCamera', 'com.example.Video', 0, 2, 2, 1, 1700000000);" +
      "INSERT INTO access VALUES ('kTCCServiceMicrophone', 'com.example.Recorder', 0, 0, 2, 1, 1700000000);",
  );
  return home;
}

export const historyDir = (home) => join(home, '.local/share/brisklane/history');
