import assert from 'node:assert/strict';
import test from 'node:test';
import { make_temp_dir, request, start_cli } from '../test-helpers/cli_process.mjs';

async function fetch_page(t, env) {
  const home = await make_temp_dir(t);
  const run = await start_cli(t, { env: { HOME: home, ...env } });
  const page = await request(run.handshake.port, `/?token=${run.handshake.token}`);
  assert.equal(page.status, 200);
  return { run, page };
}

function ready_ms_of(html) {
  const m = html.match(/data-ready-ms="(\d+)"><strong>Ready in ([^<]+)<\/strong>/);
  return m ? { ms: Number(m[1]), text: m[2] } : null;
}

test('the page tells how long the start took, counted from ROVU_APP_STARTED_AT', async (t) => {
  const app_started_at = Date.now() - 5000;
  const { run, page } = await fetch_page(t, { ROVU_APP_STARTED_AT: String(app_started_at) });
  const upper_bound = Date.now() - app_started_at;

  const ready = ready_ms_of(page.body);
  assert.ok(ready, 'the page carries a ready time');
  assert.ok(ready.ms >= 5000 && ready.ms <= upper_bound, `${ready.ms} ms not within [5000, ${upper_bound}]`);
  assert.equal(ready.text, `${(Math.floor(ready.ms / 100) / 10).toFixed(1)} s`);

  // The figure is the start's, not the age of the run: a reload shows the same number.
  await new Promise((r) => setTimeout(r, 150));
  const again = await request(run.handshake.port, `/?token=${run.handshake.token}`);
  assert.equal(ready_ms_of(again.body).ms, ready.ms);
});

test('without a trustworthy start time the ready line is left out', async (t) => {
  for (const [name, value] of [
    ['missing', undefined],
    ['not a number', 'soon'],
    ['in the future', String(Date.now() + 3_600_000)],
  ]) {
    const { page } = await fetch_page(t, { ROVU_APP_STARTED_AT: value });
    assert.doesNotMatch(page.body, /Ready in|data-ready-ms/, name);
    assert.match(page.body, /Rovu is connected/, name);
  }
});

test('the page is complete on its own: nothing to fetch, nothing leaked', async (t) => {
  const { run, page } = await fetch_page(t, {});
  const html = page.body;
  assert.match(html, /<title>Rovu<\/title>/);
  assert.match(html, /<h1>Rovu is connected<\/h1>/);
  assert.match(html, /prefers-color-scheme: dark/);
  assert.ok(html.includes(`127.0.0.1:${run.handshake.port}`), 'shows the address it answers on');
  assert.ok(!html.includes(run.handshake.token), 'the token is not echoed into the page');

  // Every reference the page holds is inline data, so it never makes a request of its own.
  const references = [...html.matchAll(/\b(?:src|href)\s*=\s*"([^"]*)"/g)].map((m) => m[1]);
  assert.ok(references.length >= 1, 'the icon reference is found');
  for (const ref of references) assert.match(ref, /^data:/);
  assert.doesNotMatch(html, /<script|@import|url\(/i);

  const csp = page.headers['content-security-policy'];
  assert.match(csp, /default-src 'none'/);
  assert.equal(page.headers['cache-control'], 'no-store');
  assert.equal(page.headers['referrer-policy'], 'no-referrer');
});
