// A fixture HOME laid out the way the junk scan expects a Mac home folder: a user cache folder
// and a few log files, all in whole 4096-byte blocks so the sizes the scan reports are exact.

import { join } from 'node:path';
import { makeFixtureHome } from './harness.mjs';

export const hostileLogName = '<img src=x onerror=alert(1)>.log';

const block = (count, fill) => Buffer.alloc(4096 * count, fill);

export const junkFixture = {
  cacheFolder: 'Library/Caches/com.example.editor',
  cacheFiles: { 'Library/Caches/com.example.editor/a.bin': block(2, 'a'), 'Library/Caches/com.example.editor/b.bin': block(1, 'b') },
  log: 'Library/Logs/app.log',
  hostileLog: `Library/Logs/${hostileLogName}`,
};

export function makeJunkHome() {
  return makeFixtureHome({
    ...junkFixture.cacheFiles,
    [junkFixture.log]: block(1, 'l'),
    [junkFixture.hostileLog]: block(1, 'h'),
  });
}

export const historyDir = (home) => join(home, '.local/share/brisklane/history');
