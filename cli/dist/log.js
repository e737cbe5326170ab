'use strict';

const fs = require('node:fs');
const path = require('node:path');

// UTC, like the timestamps inside the file, so a line never sits in the "wrong" day's file.
function yyyymmdd(date) {
  return date.toISOString().slice(0, 10).replace(/-/g, '');
}

// Where this run keeps its log, or null when there is no home to keep it in. Only HOME is
// consulted: the desktop app hands us its own environment, and a run without HOME is one the
// user set up deliberately.
function log_file_path(env, date) {
  const home = env.HOME;
  if (!home || !path.isAbsolute(home)) return null;
  return path.join(home, '.rovu', 'logs', `connect-${yyyymmdd(date)}.log`);
}

// Log lines go to stdout (the desktop app drains them; a terminal user reads them) and, when
// it can be opened, to an append-only file that outlives the run for support. Neither sink is
// allowed to take the run down: a closed stdout or a full disk only silences that sink.
class Logger {
  constructor({ env = process.env, stdout = process.stdout, now = () => new Date() } = {}) {
    this.stdout = stdout;
    this.stdout_open = true;
    this.now = now;
    this.fd = null;
    this.file = null;
    this.file_problem = null;

    // Writes to a pipe whose reader has gone surface as EPIPE 'error' events; without a
    // listener Node would turn them into an uncaught exception.
    stdout.on('error', () => {
      this.stdout_open = false;
    });

    const file = log_file_path(env, now());
    if (!file) {
      this.file_problem = 'HOME is not set';
      return;
    }
    try {
      fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
      this.fd = fs.openSync(file, 'a', 0o600);
      this.file = file;
    } catch (err) {
      this.file_problem = err.message;
    }
  }

  // A human line, to both sinks.
  info(message) {
    this.to_stdout(`rovu connect: ${message}`);
    this.to_file(message);
  }

  // A line meant for the reader of stdout only (the handshake carries the token).
  to_stdout(line) {
    if (!this.stdout_open) return;
    try {
      this.stdout.write(`${line}\n`);
    } catch {
      this.stdout_open = false;
    }
  }

  to_file(message) {
    if (this.fd === null) return;
    try {
      fs.writeSync(this.fd, `${this.now().toISOString()} [${process.pid}] ${message}\n`);
    } catch (err) {
      this.drop_file();
      this.to_stdout(`rovu connect: log file dropped: ${err.message}`);
    }
  }

  drop_file() {
    if (this.fd === null) return;
    try {
      fs.closeSync(this.fd);
    } catch {
      // Nothing more to lose: the descriptor is gone either way.
    }
    this.fd = null;
  }

  close() {
    this.drop_file();
  }
}

module.exports = { Logger, log_file_path };
