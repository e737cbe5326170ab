// Starting the real CLI the way the desktop app does, and talking to its server.
// Kept outside test/ because the test runner treats every script under a test/ folder as a test.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const CLI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const CLI_ENTRY = path.join(CLI_DIR, 'dist', 'index.js');
export const CONNECT_ARGS = ['connect', '--json', '--surface', 'desktop'];

export async function make_temp_dir(t, prefix = 'rovu-cli-test-') {
  const dir = await mkdtemp(path.join(os.tmpdir(), prefix));
  t.after(() => rm(dir, { recursive: true, force: true }));
  return dir;
}

// The test's own environment minus anything that would change the run's behaviour, plus `env`
// (a value of undefined removes the variable).
function child_env(env) {
  const result = { ...process.env };
  delete result.ROVU_APP_STARTED_AT;
  for (const [key, value] of Object.entries(env)) {
    if (value === undefined) delete result[key];
    else result[key] = value;
  }
  return result;
}

// Starts the connect run and waits for its handshake line. Resolves with
// { child, handshake, handshake_line, lines_before, later_lines, stderr(), exited }.
// The child is killed when the test ends, whatever happened.
export function start_cli(t, { entry = CLI_ENTRY, env = {}, timeout_ms = 10_000 } = {}) {
  const child = spawn(process.execPath, [entry, ...CONNECT_ARGS], {
    env: child_env(env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  t.after(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, at: Date.now() }));
  });

  const lines_before = [];
  const later_lines = [];
  const lines = readline.createInterface({ input: child.stdout, crlfDelay: Infinity });
  return new Promise((resolve, reject) => {
    let found = null;
    const timer = setTimeout(() => {
      reject(new Error(`no handshake within ${timeout_ms} ms; stdout: ${lines_before.join(' | ')}; stderr: ${stderr}`));
    }, timeout_ms);
    lines.on('line', (line) => {
      if (found) {
        later_lines.push(line);
        return;
      }
      let parsed = null;
      try {
        parsed = JSON.parse(line);
      } catch {
        // A log line.
      }
      if (parsed && typeof parsed === 'object' && typeof parsed.url === 'string') {
        found = parsed;
        clearTimeout(timer);
        resolve({ child, handshake: parsed, handshake_line: line, lines_before, later_lines, stderr: () => stderr, exited });
      } else {
        lines_before.push(line);
      }
    });
    exited.then(({ code, signal }) => {
      if (found) return;
      clearTimeout(timer);
      reject(new Error(`CLI exited (${code ?? signal}) before its handshake; stdout: ${lines_before.join(' | ')}; stderr: ${stderr}`));
    });
  });
}

// One HTTP request to the run's server. `headers.host` may be overridden.
export function request(port, target, { method = 'GET', headers = {}, agent } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: target, method, headers, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () =>
        resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }),
      );
    });
    req.on('error', reject);
    req.end();
  });
}

// Polls `check` until it returns a truthy value or `timeout_ms` passes; returns the last value.
export async function eventually(check, timeout_ms = 3000) {
  const until = Date.now() + timeout_ms;
  for (;;) {
    const value = await check();
    if (value || Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, 25));
  }
}
