// The volume list and the disk breakdown answer this machine's own figures through the browser
// backend: the boot volume's size is the one the file system reports, and the breakdown's parts
// add up to its used space.

import assert from 'node:assert/strict';
import { statfsSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { endSession, invokeInPage, makeFixtureHome, missingPrerequisite, startSession } from './harness.mjs';

const missing = missingPrerequisite();
if (missing) console.log(`# skipping the volume figures: ${missing}`);

describe('volume figures', { skip: missing ?? false }, () => {
  let home;
  let app;
  let browser;
  let page;

  before(async () => {
    ({ home, app, browser, page } = await startSession(makeFixtureHome({ 'Documents/report.txt': 'x'.repeat(50_000) })));
  });

  after(() => endSession({ browser, app, home }));

  const rootTotal = () => {
    const fs = statfsSync('/');
    return fs.blocks * fs.bsize;
  };

  it('lists the boot volume first with the size of the root file system', async () => {
    const reply = await invokeInPage(page, 'list_volumes');
    assert.equal(reply.ok, true, reply.body);
    const [boot] = reply.body;
    assert.equal(boot.is_boot, true);
    assert.equal(boot.path, '/');
    assert.equal(boot.usage.total, rootTotal());
    assert.ok(boot.usage.used > 0 && boot.usage.used <= boot.usage.total, JSON.stringify(boot.usage));
  });

  it('breaks the boot volume down into parts that add up to its used space', async () => {
    const reply = await invokeInPage(page, 'get_disk_breakdown');
    assert.equal(reply.ok, true, reply.body);
    const breakdown = reply.body;
    assert.equal(breakdown.total, rootTotal());
    assert.equal(breakdown.categories.at(-1).id, 'other');
    const sum = breakdown.categories.reduce((total, part) => total + part.size, 0);
    assert.equal(sum, breakdown.used, JSON.stringify(breakdown.categories));
    assert.ok(breakdown.categories.find((part) => part.id === 'documents').size >= 50_000, 'the fixture document counts');
  });
});
