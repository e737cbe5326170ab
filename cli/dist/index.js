#!/usr/bin/env node
'use strict';

const { version } = require('../package.json');

const USAGE = `usage: rovu connect --json [--surface <name>]

Commands:
  connect            serve Rovu's page on this computer and print where to open it

Options for connect:
  --json             print the address as one line of JSON on stdout (required)
  --surface <name>   what will open the page, e.g. desktop (default: desktop)

  -h, --help         show this text
  -v, --version      print the version
`;

const SURFACE_NAME = /^[a-z][a-z0-9-]{0,31}$/;

// Either { command: 'connect', surface } or { exit, out?, err? } for everything that ends here.
function parse_arguments(argv) {
  const misuse = (why) => ({ exit: 2, err: `rovu: ${why}\n\n${USAGE}` });
  const [command, ...rest] = argv;
  if (command === undefined) return { exit: 2, err: USAGE };
  if (command === '-h' || command === '--help') return { exit: 0, out: USAGE };
  if (command === '-v' || command === '--version') return { exit: 0, out: `${version}\n` };
  if (command !== 'connect') return misuse(`unknown command '${command}'`);

  let json = false;
  let surface = 'desktop';
  for (let i = 0; i < rest.length; i += 1) {
    const arg = rest[i];
    if (arg === '-h' || arg === '--help') return { exit: 0, out: USAGE };
    if (arg === '--json') {
      json = true;
    } else if (arg === '--surface' || arg.startsWith('--surface=')) {
      const value = arg === '--surface' ? rest[(i += 1)] : arg.slice('--surface='.length);
      if (value === undefined) return misuse('--surface needs a name');
      if (!SURFACE_NAME.test(value)) return misuse(`'${value}' is not a surface name`);
      surface = value;
    } else {
      return misuse(`unknown option '${arg}' for connect`);
    }
  }
  // The only consumer of connect today is a program reading the handshake line; the flag is
  // required so that a human output mode can be added later without changing what it reads.
  if (!json) return misuse('connect needs --json');
  return { command: 'connect', surface };
}

function main() {
  // Whoever started us may stop reading at any time; a write to a closed pipe must not turn
  // into a crash of the run.
  process.stderr.on('error', () => {});
  process.stdout.on('error', () => {});

  const parsed = parse_arguments(process.argv.slice(2));
  if (parsed.command === 'connect') {
    require('./connect').run_connect({ version, surface: parsed.surface });
    return;
  }
  if (parsed.out) process.stdout.write(parsed.out);
  if (parsed.err) process.stderr.write(parsed.err);
  process.exitCode = parsed.exit;
}

if (require.main === module) main();

module.exports = { parse_arguments, USAGE };
