// The failure screen: a failure at each step, the explanation table, escaping, the retry,
// the log line, and the page opened outside the app.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRig, withPage } from './harness.mjs';
import { view, failureScreen } from './views.mjs';

const ROAD = ['node_status', 'install_node', 'start_connect'];
let rig;
before(async () => {
  rig = await startRig();
});
after(() => rig?.stop());

const open = (opts, body) => withPage(rig, 'index.html', { manual: ROAD, ...opts }, body);
const LOG_LINE = '这次运行写了日志：~/.rovu/logs/';
const NO_SOURCE =
  'no source for the Node runtime worked — tried nodejs.org (checksum), npmmirror.com (timed out), ' +
  'huaweicloud (HTTP 404), tencent (could not connect), ustc (checksum)';

const SCREEN_BASE = {
  failed: true,
  shown: true,
  waitingHidden: true,
  summary: 'What the app reported',
  open: false,
  buttons: ['again'],
  again: { text: 'Try again', disabled: false },
  againIcon: 'retry',
  restore: null,
  note: null,
};

// Each step of the road can fail; the screen carries the message whole, and the log line only
// once the CLI has been asked to start.
const STEPS = [
  {
    name: 'node_status fails',
    road: [['node_status', { err: 'permission denied (os error 13)' }]],
    calls: ['node_status'],
    message: 'permission denied (os error 13)',
    log: false,
  },
  {
    name: 'install_node fails',
    road: [
      ['node_status', { ok: { have: false } }],
      ['install_node', { err: NO_SOURCE }],
    ],
    calls: ['node_status', 'install_node'],
    message: NO_SOURCE,
    log: false,
  },
  {
    name: 'start_connect fails',
    road: [
      ['node_status', { ok: { have: true } }],
      ['start_connect', { err: 'the CLI never sent an address to open. What it did say: Error: EADDRINUSE' }],
    ],
    calls: ['node_status', 'start_connect'],
    message: 'the CLI never sent an address to open. What it did say: Error: EADDRINUSE',
    log: true,
  },
  {
    name: 'the hand-over address cannot be navigated to',
    road: [
      ['node_status', { ok: { have: true } }],
      ['start_connect', { ok: { url: 'http://[', port: 1, token: 'x', pid: 2, cli: '1' } }],
    ],
    calls: ['node_status', 'start_connect'],
    message: /^SyntaxError: .*'http:\/\/\[\/?' is not a valid URL/,
    log: true,
  },
];

for (const step of STEPS) {
  test(`failure screen when ${step.name}`, () =>
    open({}, async (t) => {
      for (const [name, how] of step.road) await t.settle(name, how);
      assert.deepEqual(await t.calls(), step.calls);
      const s = await failureScreen(t);
      if (step.message instanceof RegExp) assert.match(s.detail, step.message);
      else assert.equal(s.detail, step.message);
      assert.equal(s.paras.includes(LOG_LINE), step.log);
      assert.equal(s.log, step.log ? '~/.rovu/logs/' : null);
      for (const [k, v] of Object.entries(SCREEN_BASE)) assert.deepEqual(s[k], v, k);
      // nothing further is called until the user retries
      await t.tick(5000);
      assert.deepEqual(await t.calls(), step.calls);
    }));
}

const NODEJS = 'Rovu will fetch its own. If this keeps happening, install Node from nodejs.org and reopen.';
const EXPLAINED = [
  [NO_SOURCE, 'offline', "Couldn't initialise the Rovu runtime", 'None of the sources answered. A proxy, or a Wi-Fi that still wants you to sign in, will do this too.'],
  [
    'No Node runtime found. Looked at:\n/usr/bin/node → v16.20.2 is older than 18\n/opt/homebrew/bin/node → not found',
    'warn',
    "Couldn't find a Node runtime",
    NODEJS,
  ],
  ['neither shasum nor sha256sum is available to check the download', 'warn', "The runtime didn't arrive intact", 'Try again — a different source is used each time one fails.'],
  ['the archive failed its checksum', 'warn', "The runtime didn't arrive intact", 'Try again — a different source is used each time one fails.'],
  ['the Node runtime unpacked but will not run', 'warn', "The runtime unpacked but wouldn't start", 'Try again.'],
  [
    'the bundled Rovu CLI is missing from this app — reinstall it (looked for /Applications/Rovu.app/cli/x.js)',
    'warn',
    'This copy of Rovu is incomplete',
    'Install it again — something went wrong on the way here.',
  ],
  // a row-2 fragment after a row-1 fragment: the earlier row wins
  ['no source for the Node runtime worked — No Node runtime found', 'offline', "Couldn't initialise the Rovu runtime", 'None of the sources answered. A proxy, or a Wi-Fi that still wants you to sign in, will do this too.'],
  ['Command start_connect not found', 'warn', 'Rovu could not start', null],
  // fragments are matched as written, case and all
  ['NO SOURCE FOR THE NODE RUNTIME', 'warn', 'Rovu could not start', null],
];

test('the explanation table, tried in order', () =>
  open({}, async (t) => {
    for (const [i, [message, icon, title, advice]] of EXPLAINED.entries()) {
      if (i > 0) {
        await t.page.click('#again');
        await t.tick(120);
      }
      await t.settle('node_status', { err: message });
      const s = await failureScreen(t);
      assert.deepEqual(
        { icon: s.icon, title: s.title, paras: s.paras, detail: s.detail },
        { icon, title, paras: advice ? [advice] : [], detail: message },
        message,
      );
    }
  }));

test('messages are shown literally, never as markup', () =>
  open({}, async (t) => {
    const message = 'unexpected <b>bold</b> & <img src=x onerror="window.__owned=1"> "quoted" \'single\'';
    await t.settle('node_status', { err: message });
    const s = await failureScreen(t);
    assert.equal(s.detail, message);
    assert.deepEqual(s.bold, ['Rovu could not start']);
    assert.ok(!s.elements.includes('img'));
    assert.equal(await t.eval(() => window.__owned), undefined);
  }));

const THROWN = [
  ['disk on fire', 'Rovu could not start'],
  ['wrong checksum in the archive', "The runtime didn't arrive intact"],
];
for (const [text, title] of THROWN) {
  test(`a thrown Error ("${text}") shows its ordinary string form`, () =>
    open({}, async (t) => {
      await t.settle('node_status', { error: text });
      const s = await failureScreen(t);
      assert.equal(s.detail, `Error: ${text}`);
      assert.equal(s.title, title);
    }));
}

test('retry answers at once, waits 120 ms, then boots again from the start', () =>
  open({}, async (t) => {
    await t.settle('node_status', { err: 'first' });
    await t.page.click('#again');
    let s = await failureScreen(t);
    assert.deepEqual(s.again, { text: 'Trying…', disabled: true });
    assert.equal(s.againIcon, null);
    // a second click on the disabled button starts nothing more
    await t.eval(() => document.getElementById('again').click());
    await t.tick(119);
    assert.equal((await failureScreen(t)).failed, true);
    assert.deepEqual(await t.calls(), ['node_status']);
    await t.tick(1);
    const v = await view(t);
    assert.deepEqual([v.failed, v.errShown, v.why, v.idle], [false, false, 'Checking this machine…', true]);
    assert.equal(await t.eval(() => document.getElementById('err').childElementCount), 0);
    await t.tick(1000);
    assert.deepEqual(await t.calls(), ['node_status', 'node_status']);

    // a failure of the retried road builds the screen afresh
    await t.settle('node_status', { err: 'second' });
    s = await failureScreen(t);
    assert.equal(s.detail, 'second');
    assert.deepEqual(s.again, { text: 'Try again', disabled: false });
  }));

test('once the CLI was asked to start, every later failure screen names the log folder', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: true } });
    await t.settle('start_connect', { err: 'a run is already open in this window' });
    assert.ok((await failureScreen(t)).paras.includes(LOG_LINE));
    await t.page.click('#again');
    await t.tick(120);
    await t.settle('node_status', { err: 'No Node runtime found. Looked at:\n' });
    const s = await failureScreen(t);
    assert.equal(s.title, "Couldn't find a Node runtime");
    assert.deepEqual(s.paras, [NODEJS, LOG_LINE]);
    assert.equal(await t.eval(() => document.querySelector('#err code').textContent), '~/.rovu/logs/');
  }));

test('a retry after a failed install subscribes again, and each event is then handled twice', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: false } });
    await t.settle('install_node', { err: 'the Node runtime unpacked but will not run' });
    await t.page.click('#again');
    await t.tick(120);
    await t.settle('node_status', { ok: { have: false } });
    assert.deepEqual(await t.listens(), ['node-install', 'node-install']);
    // "done" is shown now and, from the second handler, again at 450 ms; "checking" then
    // waits for two holds of its own: 900 and 1350 ms.
    await t.emit({ stage: 'done' });
    await t.emit({ stage: 'checking' });
    const seen = [];
    for (const step of [0, 450, 450, 450]) {
      await t.tick(step);
      seen.push((await view(t)).why);
    }
    assert.deepEqual(seen, ['Ready', 'Ready', 'Almost ready…', 'Almost ready…']);
    await t.settle('install_node', { ok: '/x' });
    assert.equal((await view(t)).why, 'Starting Rovu…');
  }));

test('outside the app: the screen says so, calls nothing, and a retry shows it again', () =>
  open({ bridge: false }, async (t) => {
    const expected = {
      ...SCREEN_BASE,
      icon: 'warn',
      title: 'Rovu could not start',
      paras: ['Launch Rovu from your Applications folder.'],
      detail: 'This page is open outside the Rovu app.',
      log: null,
    };
    const pick = (s) => Object.fromEntries(Object.keys(expected).map((k) => [k, s[k]]));
    assert.deepEqual(pick(await failureScreen(t)), expected);
    assert.equal(await t.eval(() => 'rovuShell' in window || '__bridge' in window), false);
    await t.page.click('#again');
    assert.deepEqual((await failureScreen(t)).again, { text: 'Trying…', disabled: true });
    await t.tick(119);
    assert.deepEqual((await failureScreen(t)).again, { text: 'Trying…', disabled: true });
    await t.tick(1);
    assert.deepEqual(pick(await failureScreen(t)), expected);
  }));

test('the fold-out opens on click and shows the whole message', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: false } });
    await t.settle('install_node', { err: NO_SOURCE });
    assert.equal(await t.page.locator('.detail').isVisible(), false);
    await t.page.click('summary');
    assert.equal(await t.page.locator('.detail').isVisible(), true);
    assert.equal(await t.text('.detail'), NO_SOURCE);
  }));
