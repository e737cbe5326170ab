// Shared rig for the page tests: a loopback server for web/, Debian's chromium through
// playwright-core, a scripted stand-in for the shell's page bridge, and a paused clock so
// every hold and delay in the pages can be stepped exactly.

import { createServer } from 'node:http';
import { readFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '..', '..');
const webDir = path.join(repo, 'web');
export const outDir = path.join(process.env.ROVU_TEST_OUTPUT || path.join(repo, 'build', 'test-output'), 'page');

// A fixed instant, so Date.now() and the local time in texts are the same on every run.
export const T0 = new Date('2026-07-01T12:00:00Z').getTime();

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

// The page the CLI would serve after the hand-over; the waiting room navigates here.
const CLI_PAGE = '<!doctype html><meta charset="utf-8"><title>CLI</title><p id="cli">the CLI page</p>';

function serve() {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    if (url.pathname === '/cli/') {
      // Slow enough that the waiting room's last words can be read before the hand-over.
      await sleep(300);
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(CLI_PAGE);
      return;
    }
    const name = url.pathname.slice(1);
    const type = TYPES[path.extname(name)];
    if (!type || name.includes('/') || name.includes('\\')) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(path.join(webDir, name));
      res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

// One browser and one server per test file.
export async function startRig() {
  await mkdir(path.join(outDir, 'tmp'), { recursive: true });
  // one folder per test file, so files run side by side never share a browser profile
  const tmp = await mkdtemp(path.join(outDir, 'tmp', 'rig-'));
  // playwright makes its fresh --user-data-dir under os.tmpdir(): keep it inside the build tree.
  process.env.TMPDIR = tmp;
  const server = await serve();
  const browser = await chromium.launch({
    executablePath: process.env.ROVU_CHROMIUM || '/usr/bin/chromium',
    args: FLAGS,
    env: { ...process.env, TMPDIR: tmp },
  });
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    base,
    browser,
    async stop() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
      await rm(tmp, { recursive: true, force: true }).catch(() => {});
    },
  };
}

// Runs in the page before any of its scripts. `manual` commands wait for the test to settle
// them; `answers` settle at once; every other name is refused as the real bridge refuses it.
function installBridge({ manual, answers, listen }) {
  const log = { calls: [], pending: [], listens: [], handlers: [], answers };
  window.__bridge = log;
  const shell = {
    invoke(name, args) {
      log.calls.push({ name, args: args === undefined ? null : args });
      if (manual.includes(name)) {
        return new Promise((resolve, reject) => log.pending.push({ name, resolve, reject }));
      }
      if (Object.prototype.hasOwnProperty.call(log.answers, name)) {
        const a = log.answers[name];
        return 'err' in a ? Promise.reject(a.err) : Promise.resolve(a.ok);
      }
      return Promise.reject(`Command ${name} not found`);
    },
  };
  if (listen !== 'none') {
    shell.listen = (name, handler) => {
      log.listens.push(name);
      if (listen === 'refuse') return Promise.reject(`Command plugin:event|listen not allowed by ACL`);
      log.handlers.push({ name, handler });
      return Promise.resolve(log.handlers.length);
    };
  }
  window.rovuShell = shell;
}

// Records every text the status line shows, in order, outside the page: the record survives the
// hand-over, so the waiting room's last words can be checked after it has navigated away.
function watchStatus() {
  let last = null;
  const look = () => {
    const why = document.getElementById('why');
    if (why && why.textContent !== last) {
      last = why.textContent;
      window.__said(last);
    }
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
}

// Opens one page in a fresh context. Options: bridge (false: the page is outside the app),
// manual, answers, listen ('ok' | 'refuse' | 'none'), colorScheme, reducedMotion, viewport.
export async function openPage(rig, file, opts = {}) {
  const context = await rig.browser.newContext({
    viewport: opts.viewport || { width: 1000, height: 700 },
    colorScheme: opts.colorScheme || 'light',
    reducedMotion: opts.reducedMotion || 'no-preference',
    locale: 'en-US',
    timezoneId: 'UTC',
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(`pageerror: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console: ${m.text()}`);
  });
  const said = [];
  await page.exposeFunction('__said', (text) => said.push(text));
  await page.addInitScript(watchStatus);
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(T0 + 1000);
  if (opts.bridge !== false) {
    await page.addInitScript(installBridge, {
      manual: opts.manual || [],
      answers: opts.answers || {},
      listen: opts.listen || 'ok',
    });
  }
  await page.goto(rig.base + file);
  const t = new PageDriver(page, context, errors, said);
  await t.flush();
  return t;
}

class PageDriver {
  constructor(page, context, errors, said) {
    this.said = said;
    this.page = page;
    this.context = context;
    this.errors = errors;
  }

  // Lets promise continuations already queued in the page run; timers stay frozen.
  async flush() {
    try {
      await this.page.evaluate(async () => {
        for (let i = 0; i < 20; i++) await Promise.resolve();
      });
    } catch (e) {
      // The waiting room's last act is to navigate away; there is nothing left to flush.
      if (!/context was destroyed|navigat/i.test(e.message)) throw e;
    }
  }

  async calls() {
    return this.page.evaluate(() => window.__bridge.calls.map((c) => c.name));
  }

  async callArgs(name) {
    return this.page.evaluate((n) => window.__bridge.calls.filter((c) => c.name === n).map((c) => c.args), name);
  }

  async listens() {
    return this.page.evaluate(() => window.__bridge.listens);
  }

  // Waits (in real time, the page's clock stays paused) for the page to call `name`.
  async pending(name) {
    for (let i = 0; i < 300; i++) {
      const found = await this.page.evaluate((n) => window.__bridge.pending.some((p) => p.name === n), name);
      if (found) return;
      await sleep(10);
    }
    assert.fail(`the page never called ${name}; calls so far: ${(await this.calls()).join(', ')}`);
  }

  async hasPending(name) {
    return this.page.evaluate((n) => window.__bridge.pending.some((p) => p.name === n), name);
  }

  // Settles the oldest open call of `name`. `how`: { ok: value } | { err: value } | { error: text }
  // (the last rejects with an Error object made in the page).
  async settle(name, how) {
    await this.pending(name);
    await this.page.evaluate(
      ({ n, how }) => {
        const b = window.__bridge;
        const i = b.pending.findIndex((p) => p.name === n);
        const [p] = b.pending.splice(i, 1);
        if ('ok' in how) p.resolve(how.ok);
        else if ('error' in how) p.reject(new Error(how.error));
        else p.reject(how.err);
      },
      { n: name, how },
    );
    await this.flush();
  }

  // Changes what the bridge answers from now on (e.g. before a reload of the panel).
  async answer(answers) {
    await this.page.evaluate((a) => Object.assign(window.__bridge.answers, a), answers);
  }

  async emit(payload) {
    await this.page.evaluate((payload) => {
      for (const h of window.__bridge.handlers) {
        if (h.name === 'node-install') h.handler(payload === undefined ? {} : { payload });
      }
    }, payload);
    await this.flush();
  }

  async tick(ms) {
    await this.page.clock.runFor(ms);
    await this.flush();
  }

  text(selector) {
    return this.page.locator(selector).innerText();
  }

  eval(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

}

// Opens a page, runs the body and closes, failing on any page or console error.
export async function withPage(rig, file, opts, body) {
  const t = await openPage(rig, file, opts);
  try {
    await body(t);
  } finally {
    await t.context.close().catch(() => {});
  }
  assert.deepEqual(t.errors, [], 'the page reported errors');
}
