// Pictures of the pages at the window's size, for a person to look at: the waiting room in both
// schemes, a download half-way, the failure screen, and the panel. They go to the test output
// folder, never into the repository.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startRig, withPage, outDir } from './harness.mjs';

const WINDOW = { width: 1440, height: 900 };
const ROAD = ['node_status', 'install_node', 'start_connect'];
let rig;
before(async () => {
  rig = await startRig();
  await mkdir(outDir, { recursive: true });
});
after(() => rig?.stop());

async function shoot(t, name) {
  // transitions run on real time, not on the page's paused clock
  await sleep(600);
  const file = path.join(outDir, `${name}.png`);
  await t.page.screenshot({ path: file });
  assert.ok((await stat(file)).size > 5000, `${file} looks empty`);
}

// The content sits in the middle of the window, whatever it shows.
async function assertCentred(t, selector) {
  const box = await t.page.locator(selector).boundingBox();
  assert.ok(Math.abs(box.x + box.width / 2 - WINDOW.width / 2) < 1.5, `${selector} is off-centre horizontally`);
  assert.ok(Math.abs(box.y + box.height / 2 - WINDOW.height / 2) < 1.5, `${selector} is off-centre vertically`);
}

for (const colorScheme of ['light', 'dark']) {
  test(`waiting room, ${colorScheme}`, () =>
    withPage(rig, 'index.html', { manual: ROAD, colorScheme, viewport: WINDOW }, async (t) => {
      await assertCentred(t, '.wrap');
      await shoot(t, `waiting-room-${colorScheme}`);
    }));

  test(`download at about half, ${colorScheme}`, () =>
    withPage(rig, 'index.html', { manual: ROAD, colorScheme, viewport: WINDOW }, async (t) => {
      await t.settle('node_status', { ok: { have: false } });
      await t.emit({ stage: 'finding' });
      await t.emit({ stage: 'downloading', done: 12345678, total: 24000000 });
      await assertCentred(t, '.wrap');
      await shoot(t, `download-half-${colorScheme}`);
    }));

  test(`failure screen, ${colorScheme}`, () =>
    withPage(rig, 'index.html', { manual: ROAD, colorScheme, viewport: WINDOW }, async (t) => {
      await t.settle('node_status', { ok: { have: true } });
      await t.settle('start_connect', {
        err:
          'No Node runtime found. Looked at:\n/usr/local/bin/node → v16.20.2 is older than 18\n' +
          '/home/u/.nvm/versions/node/v14.21.3/bin/node → v14.21.3 is older than 18',
      });
      await t.page.click('summary');
      await assertCentred(t, '.wrap');
      await shoot(t, `failure-${colorScheme}`);
    }));
}

test('failure screen, offline', () =>
  withPage(rig, 'index.html', { manual: ROAD, viewport: WINDOW }, async (t) => {
    await t.settle('node_status', { ok: { have: false } });
    await t.settle('install_node', {
      err: 'no source for the Node runtime worked — tried nodejs.org (timed out), npmmirror.com (could not connect)',
    });
    await shoot(t, 'failure-offline');
  }));

test('test-mode panel', () =>
  withPage(
    rig,
    'testmode.html',
    {
      viewport: WINDOW,
      answers: {
        autotest_status: {
          ok: {
            at: '2026-06-30T09:15:42Z',
            kinds: { 'node.missing': 'app', 'node.stale': 'manual', 'node.no-source': 'auto', 'node.truncate': 'auto' },
            cases: {
              'node.no-source': { result: 'pass', at: '2026-07-01T12:34:56Z' },
              'node.truncate': { result: 'fail', at: '2026-07-01T08:05:00Z' },
            },
          },
        },
        faults_get: { ok: { on: true, faults: ['node.checksum', 'write.codex'], file: '~/.rovu/faults.json', available: true } },
      },
    },
    async (t) => {
      await shoot(t, 'testmode');
    },
  ));
