import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import test from 'node:test';
import { CLI_DIR, make_temp_dir, start_cli } from '../test-helpers/cli_process.mjs';

const BUNDLE = path.join(CLI_DIR, 'bundle.sh');

function bundle(...args) {
  return spawnSync(BUNDLE, args, { encoding: 'utf8', timeout: 30_000 });
}

async function files_under(dir, prefix = '') {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const rel = path.posix.join(prefix, entry.name);
    if (entry.isDirectory()) out.push(...(await files_under(path.join(dir, entry.name), rel)));
    else out.push(rel);
  }
  return out.sort();
}

// The entry script as the desktop app finds it: the package name is the text between the first
// two double quotes after "package" in the marker.
async function entry_named_by_marker(cli_dir) {
  const marker = await readFile(path.join(cli_dir, 'bundled.json'), 'utf8');
  const after = marker.slice(marker.indexOf('"package"') + '"package"'.length);
  const name = after.split('"')[1];
  return path.join(cli_dir, 'node_modules', ...name.split('/'), 'dist', 'index.js');
}

test('bundle.sh lays out the marker and the package where the app looks for them', async (t) => {
  const dest = path.join(await make_temp_dir(t), 'Resources', 'resources', 'cli');
  const r = bundle(dest);
  assert.equal(r.status, 0, r.stderr);

  const dist = (await files_under(path.join(CLI_DIR, 'dist'))).map((f) => `node_modules/@rovu/cli/dist/${f}`);
  assert.deepEqual(
    await files_under(dest),
    ['bundled.json', 'node_modules/@rovu/cli/package.json', ...dist].sort(),
  );
  for (const [copy, original] of [
    ['bundled.json', 'bundled.json'],
    ['node_modules/@rovu/cli/package.json', 'package.json'],
    ['node_modules/@rovu/cli/dist/index.js', 'dist/index.js'],
  ]) {
    assert.equal(await readFile(path.join(dest, copy), 'utf8'), await readFile(path.join(CLI_DIR, original), 'utf8'));
  }

  const marker = JSON.parse(await readFile(path.join(dest, 'bundled.json'), 'utf8'));
  const pkg = JSON.parse(await readFile(path.join(CLI_DIR, 'package.json'), 'utf8'));
  assert.deepEqual(marker, { package: pkg.name, version: pkg.version });

  // The copy runs on its own, from where the app will start it.
  const entry = await entry_named_by_marker(dest);
  assert.equal(entry, path.join(dest, 'node_modules', '@rovu', 'cli', 'dist', 'index.js'));
  const run = await start_cli(t, { entry, env: { HOME: await make_temp_dir(t) } });
  assert.equal(run.handshake.cli, pkg.version);
  run.child.kill('SIGTERM');
  assert.equal((await run.exited).code, 0);
});

test('bundling again replaces the earlier copy', async (t) => {
  const dest = path.join(await make_temp_dir(t), 'cli');
  assert.equal(bundle(dest).status, 0);
  const expected = await files_under(dest);
  const stale = path.join(dest, 'node_modules', '@rovu', 'cli', 'dist', 'removed-long-ago.js');
  await writeFile(stale, '// left over\n');
  await writeFile(path.join(dest, 'node_modules', '@rovu', 'cli', 'dist', 'index.js'), '// edited by hand\n');

  const again = bundle(`${dest}/`);
  assert.equal(again.status, 0, again.stderr);
  assert.deepEqual(await files_under(dest), expected);
  assert.equal(
    await readFile(path.join(dest, 'node_modules', '@rovu', 'cli', 'dist', 'index.js'), 'utf8'),
    await readFile(path.join(CLI_DIR, 'dist', 'index.js'), 'utf8'),
  );
  // No staging folder is left beside the result.
  assert.deepEqual(await readdir(path.dirname(dest)), ['cli']);
});

test('bundle.sh refuses to replace what it did not make, and needs a destination', async (t) => {
  const scratch = await make_temp_dir(t);
  const foreign = path.join(scratch, 'somebody-elses');
  await mkdir(foreign);
  await writeFile(path.join(foreign, 'keep.txt'), 'mine\n');
  const plain_file = path.join(scratch, 'a-file');
  await writeFile(plain_file, 'also mine\n');

  for (const [args, status, message] of [
    [[foreign], 1, /not empty and holds no earlier bundle/],
    [[plain_file], 1, /exists and is not a folder/],
    [[], 2, /usage: bundle\.sh <dest-cli-dir>/],
    [[''], 2, /usage: bundle\.sh <dest-cli-dir>/],
    [[foreign, plain_file], 2, /usage: bundle\.sh <dest-cli-dir>/],
  ]) {
    const r = bundle(...args);
    assert.equal(r.status, status, JSON.stringify(args));
    assert.match(r.stderr, message, JSON.stringify(args));
  }
  assert.equal(await readFile(path.join(foreign, 'keep.txt'), 'utf8'), 'mine\n');
  assert.equal(await readFile(plain_file, 'utf8'), 'also mine\n');
  assert.deepEqual((await readdir(scratch)).sort(), ['a-file', 'somebody-elses']);
});
