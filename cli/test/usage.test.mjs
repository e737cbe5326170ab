import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { CLI_DIR, CLI_ENTRY } from '../test-helpers/cli_process.mjs';

const { version } = JSON.parse(readFileSync(path.join(CLI_DIR, 'package.json'), 'utf8'));

function run(args) {
  return spawnSync(process.execPath, [CLI_ENTRY, ...args], { encoding: 'utf8', timeout: 10_000 });
}

test('misuse prints the usage on stderr and exits 2 without starting a server', () => {
  const cases = [
    [[], null],
    [['serve'], "unknown command 'serve'"],
    [['--json', 'connect'], "unknown command '--json'"],
    [['connect'], 'connect needs --json'],
    [['connect', '--surface', 'desktop'], 'connect needs --json'],
    [['connect', '--json', '--port', '80'], "unknown option '--port' for connect"],
    [['connect', '--json', '--surface'], '--surface needs a name'],
    [['connect', '--json', '--surface', 'Big Screen'], "'Big Screen' is not a surface name"],
    [['connect', '--json', '--surface='], "'' is not a surface name"],
  ];
  for (const [args, why] of cases) {
    const r = run(args);
    const label = JSON.stringify(args);
    assert.equal(r.status, 2, label);
    assert.equal(r.stdout, '', label);
    assert.match(r.stderr, /usage: rovu connect --json/, label);
    if (why) assert.ok(r.stderr.startsWith(`rovu: ${why}\n`), `${label}: ${r.stderr.split('\n')[0]}`);
  }
});

test('help and version answer on stdout and exit 0', () => {
  for (const args of [['--help'], ['-h'], ['connect', '--help']]) {
    const r = run(args);
    assert.equal(r.status, 0, args.join(' '));
    assert.match(r.stdout, /^usage: rovu connect --json/, args.join(' '));
  }
  const v = run(['--version']);
  assert.equal(v.status, 0);
  assert.equal(v.stdout, `${version}\n`);
});
