// A fixture HOME with junk and a full Trash, a system root without the maintenance helper, and
// stand-ins for the privileged tools that record how they were called. The app's test start
// reads the root and the stand-ins from the fixture file (`--test-fixture`).

import { chmodSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeFixtureHome } from './harness.mjs';

const block = (count, fill) => Buffer.alloc(4096 * count, fill);

export const maintenanceFixture = {
  cacheFolder: 'Library/Caches/com.example.editor',
  trashed: '.Trash/old-report.pdf',
  agent: 'Library/LaunchAgents/com.brisklane.scheduler.plist',
  // Where there is no launchd, the user's systemd manager starts the run from this timer, its
  // output appended to the log in the XDG state folder.
  timer: '.config/systemd/user/com.brisklane.scheduler.timer',
  service: '.config/systemd/user/com.brisklane.scheduler.service',
  log: '.local/state/brisklane/scheduler.log',
  schedule: '.local/share/brisklane/cleanup_schedule.json',
};

function recorder(dir, name, exitCode = 0) {
  const log = join(dir, `${name}.log`);
  const script = join(dir, `fake-${name}`);
  writeFileSync(log, '');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\nexit ${exitCode}\n`);
  chmodSync(script, 0o755);
  return { script, log };
}

// Returns { home, system, fixtureFile, logs: { osascript, sudo, launchctl, systemctl } }.
export function makeMaintenanceFixture() {
  const home = makeFixtureHome({
    [`${maintenanceFixture.cacheFolder}/a.bin`]: block(2, 'a'),
    [`${maintenanceFixture.cacheFolder}/b.bin`]: block(1, 'b'),
    'Library/Logs/app.log': block(1, 'l'),
    [maintenanceFixture.trashed]: block(4, 't'),
  });
  const system = mkdtempSync(join(tmpdir(), 'brisklane-e2e-system-'));
  mkdirSync(join(system, 'root/usr/local/sbin'), { recursive: true });
  const tools = {
    osascript: recorder(system, 'osascript'), sudo: recorder(system, 'sudo', 1), launchctl: recorder(system, 'launchctl'),
    systemctl: recorder(system, 'systemctl'),
  };
  const fixtureFile = join(system, 'fixture.json');
  writeFileSync(fixtureFile, JSON.stringify({
    system_root: join(system, 'root'),
    tools: {
      osascript: tools.osascript.script, sudo: tools.sudo.script, launchctl: tools.launchctl.script,
      systemctl: tools.systemctl.script,
      // The fixed lines name the macOS tools; the stand-in prompt only records them.
      dscacheutil: '/usr/bin/dscacheutil', killall: '/usr/bin/killall', purge: '/usr/sbin/purge',
    },
  }));
  const logs = Object.fromEntries(Object.entries(tools).map(([name, tool]) => [name, () => readFileSync(tool.log, 'utf8')]));
  return { home, system, fixtureFile, logs };
}

// The next time the agent starts a weekly run at `hour`:`minute`: Sunday, as its calendar says.
export function nextSunday(now, hour, minute) {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate(), hour, minute);
  next.setDate(next.getDate() + ((7 - next.getDay()) % 7));
  if (next <= now) next.setDate(next.getDate() + 7);
  return next;
}
