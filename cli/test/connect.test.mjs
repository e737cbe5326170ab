import assert from 'node:assert/strict';
import { readFile, readdir, stat, writeFile } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { CLI_DIR, eventually, make_temp_dir, request, start_cli } from '../test-helpers/cli_process.mjs';

const { version } = JSON.parse(await readFile(path.join(CLI_DIR, 'package.json'), 'utf8'));

async function start_with_home(t, env = {}) {
  const home = await make_temp_dir(t);
  const run = await start_cli(t, { env: { HOME: home, ...env } });
  return { home, ...run };
}

async function log_dir_files(home) {
  try {
    return await readdir(path.join(home, '.rovu', 'logs'));
  } catch {
    return [];
  }
}

test('log lines come first, then the handshake as one compact JSON line', async (t) => {
  const before = Date.now();
  const run = await start_with_home(t);
  const { handshake, handshake_line, child } = run;

  assert.ok(run.lines_before.length >= 1, 'human log lines precede the handshake');
  for (const line of run.lines_before) assert.match(line, /^rovu connect: /);
  assert.equal(handshake_line, JSON.stringify(handshake), 'compact, no spaces');
  assert.deepEqual(Object.keys(handshake), ['url', 'port', 'token', 'pid', 'cli']);

  assert.ok(Number.isInteger(handshake.port) && handshake.port > 0 && handshake.port < 65536);
  assert.match(handshake.token, /^[0-9a-f]{64}$/);
  assert.equal(handshake.pid, child.pid);
  assert.equal(handshake.cli, version);
  assert.equal(handshake.url, `http://127.0.0.1:${handshake.port}/?token=${handshake.token}`);

  const status = await request(handshake.port, `/status?token=${handshake.token}`);
  assert.equal(status.status, 200);
  assert.match(status.headers['content-type'], /^application\/json/);
  const body = JSON.parse(status.body);
  assert.equal(body.ok, true);
  assert.equal(body.pid, child.pid);
  assert.ok(body.startedAt >= before && body.startedAt <= Date.now(), `startedAt ${body.startedAt}`);
});

test('every run gets its own token and port', async (t) => {
  const [a, b] = await Promise.all([start_with_home(t), start_with_home(t)]);
  assert.notEqual(a.handshake.token, b.handshake.token);
  assert.notEqual(a.handshake.port, b.handshake.port);
  // One run's token opens nothing on the other's server.
  const crossed = await request(b.handshake.port, `/?token=${a.handshake.token}`);
  assert.equal(crossed.status, 403);
});

test('only requests carrying the token, addressed to the loopback host, are answered', async (t) => {
  const { handshake } = await start_with_home(t);
  const { port, token } = handshake;
  const flipped = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
  const cases = [
    { name: 'page with token', target: `/?token=${token}`, status: 200, type: /^text\/html/ },
    { name: 'page via localhost', target: `/?token=${token}`, host: `localhost:${port}`, status: 200 },
    { name: 'HEAD of the page', target: `/?token=${token}`, method: 'HEAD', status: 200 },
    { name: 'status with token', target: `/status?token=${token}`, status: 200, type: /^application\/json/ },
    { name: 'page without token', target: '/', status: 403 },
    { name: 'empty token', target: '/?token=', status: 403 },
    { name: 'last character wrong', target: `/?token=${flipped}`, status: 403 },
    { name: 'token cut short', target: `/?token=${token.slice(0, 32)}`, status: 403 },
    { name: 'token in upper case', target: `/?token=${token.toUpperCase()}`, status: 403 },
    { name: 'token given twice', target: `/?token=${token}&token=${token}`, status: 403 },
    { name: 'status without token', target: '/status', status: 403 },
    { name: 'favicon without token', target: '/favicon.ico', status: 403 },
    { name: 'unknown path without token', target: '/secret', status: 403 },
    { name: 'foreign Host header', target: `/?token=${token}`, host: `evil.example:${port}`, status: 403 },
    { name: 'unknown path with token', target: `/nope?token=${token}`, status: 404 },
    { name: 'POST with token', target: `/?token=${token}`, method: 'POST', status: 405 },
  ];
  for (const c of cases) {
    const headers = c.host ? { host: c.host } : {};
    const res = await request(port, c.target, { method: c.method, headers });
    assert.equal(res.status, c.status, c.name);
    if (c.type) assert.match(res.headers['content-type'], c.type, c.name);
    if (c.status !== 200) assert.doesNotMatch(res.body, /Rovu is connected/, c.name);
  }
});

function connect_outcome(host, port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    socket.on('connect', () => {
      socket.destroy();
      resolve('connected');
    });
    socket.on('error', (err) => resolve(err.code));
  });
}

test('the server listens on 127.0.0.1 only', async (t) => {
  const { port } = (await start_with_home(t)).handshake;
  assert.equal(await connect_outcome('127.0.0.1', port), 'connected');
  // 127.0.0.2 reaches this machine too, but not a socket bound to 127.0.0.1 alone.
  const elsewhere = Object.values(os.networkInterfaces())
    .flat()
    .filter((a) => a.family === 'IPv4' && !a.internal)
    .map((a) => a.address);
  for (const host of ['127.0.0.2', ...elsewhere]) {
    assert.equal(await connect_outcome(host, port), 'ECONNREFUSED', host);
  }
});

test('the run keeps a log under HOME/.rovu/logs with the token redacted', async (t) => {
  const run = await start_with_home(t);
  const { home, handshake } = run;
  const { port, token } = handshake;
  await request(port, `/?token=${token}`);
  await request(port, `/status?token=${token}&token=${token}`);

  const files = await log_dir_files(home);
  assert.equal(files.length, 1, `one log file, got ${files}`);
  assert.match(files[0], /^connect-\d{8}\.log$/);
  const file = path.join(home, '.rovu', 'logs', files[0]);
  assert.equal((await stat(path.join(home, '.rovu'))).mode & 0o777, 0o700);
  assert.equal((await stat(path.dirname(file))).mode & 0o777, 0o700);

  const text = await eventually(async () => {
    const content = await readFile(file, 'utf8');
    return content.includes('/status') ? content : null;
  });
  assert.ok(text, 'both requests reach the log file');
  assert.match(text, /GET \/\?token=<redacted> 200/);
  assert.match(text, /GET \/status\?token=<redacted>&token=<redacted> 403/);
  assert.match(text, new RegExp(`listening on http://127\\.0\\.0\\.1:${port}/`));
  assert.ok(!text.includes(token), 'the token never reaches the log file');

  const stdout = await eventually(() => (run.later_lines.some((l) => l.includes('/status')) ? run.later_lines : null));
  assert.ok(stdout, 'requests are logged on stdout too');
  assert.ok(stdout.some((l) => /^rovu connect: GET \/\?token=<redacted> 200\b/.test(l)));
  for (const line of [...run.lines_before, ...stdout]) assert.ok(!line.includes(token), line);
});

test('a run with no usable HOME carries on without a log file', async (t) => {
  const scratch = await make_temp_dir(t);
  const not_a_dir = path.join(scratch, 'plain-file');
  await writeFile(not_a_dir, 'not a folder\n');
  for (const [name, home] of [
    ['HOME unset', undefined],
    ['HOME is a file', not_a_dir],
  ]) {
    const run = await start_cli(t, { env: { HOME: home } });
    assert.ok(run.lines_before.some((l) => l.startsWith('rovu connect: no log file')), name);
    const page = await request(run.handshake.port, `/?token=${run.handshake.token}`);
    assert.equal(page.status, 200, name);
    run.child.kill('SIGTERM');
    assert.equal((await run.exited).code, 0, name);
  }
  assert.equal(await readFile(not_a_dir, 'utf8'), 'not a folder\n');
});

test('SIGTERM and SIGINT stop the run promptly with exit code 0, even with a client attached', async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const run = await start_with_home(t);
    const agent = new http.Agent({ keepAlive: true });
    t.after(() => agent.destroy());
    // The window holds a keep-alive connection; it must not keep the server open.
    const page = await request(run.handshake.port, `/?token=${run.handshake.token}`, { agent });
    assert.equal(page.status, 200);
    const sent = Date.now();
    run.child.kill(signal);
    const { code, signal: killed_by, at } = await run.exited;
    assert.equal(code, 0, signal);
    assert.equal(killed_by, null, signal);
    // Well under the two-second grace after which the run would leave regardless.
    assert.ok(at - sent < 1000, `${signal}: exited after ${at - sent} ms`);
    assert.equal(run.stderr(), '', signal);
    const log = await readFile(path.join(run.home, '.rovu', 'logs', (await log_dir_files(run.home))[0]), 'utf8');
    assert.match(log, new RegExp(`${signal} received, stopping\\n.*stopped\\n$`));
  }
});

test('a closed stdout does not bring the run down', async (t) => {
  const run = await start_with_home(t);
  const { port, token } = run.handshake;
  // The reader goes away; from now on every stdout write hits a broken pipe.
  run.child.stdout.destroy();
  for (let i = 0; i < 5; i += 1) {
    const res = await request(port, `/?token=${token}`);
    assert.equal(res.status, 200);
  }
  const status = await request(port, `/status?token=${token}`);
  assert.equal(status.status, 200);
  assert.equal(run.child.exitCode, null, 'still running');

  const log_file = path.join(run.home, '.rovu', 'logs', (await log_dir_files(run.home))[0]);
  const text = await eventually(async () => {
    const content = await readFile(log_file, 'utf8');
    return content.includes('/status') ? content : null;
  });
  assert.ok(text, 'the log file keeps recording after stdout is gone');

  run.child.kill('SIGTERM');
  assert.equal((await run.exited).code, 0);
  assert.equal(run.stderr(), '');
});
