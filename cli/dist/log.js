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

// ~/.rovu and ~/.rovu/logs follow the launcher's rule for its own folders: opened once and
// worked on through the descriptor (Node has no openat, so /proc/self/fd/N stands for the
// open folder), never through a link the user did not make to a folder of their own. The
// day's log is never written through a link: it is opened with O_NOFOLLOW, and must be a
// plain file.
const { O_RDONLY, O_DIRECTORY, O_NOFOLLOW, O_WRONLY, O_APPEND, O_CREAT, O_NONBLOCK } = fs.constants;
const DIR_FLAGS = O_RDONLY | O_DIRECTORY;

function at(dir_fd, name) {
  return dir_fd === null ? name : `/proc/self/fd/${dir_fd}/${name}`;
}

function is_shared(info) {
  return (info.mode & 0o1000) !== 0 || (info.mode & 0o002) !== 0;
}

// Takes group and other write away (only group write from a folder reached through a link,
// which is not shared by then).
function tighten(fd, info) {
  const nine = info.mode & 0o777;
  if ((nine & 0o755) !== nine) fs.fchmodSync(fd, (info.mode & 0o7000) | (nine & 0o755));
}

// Opens the folder `name` inside the open folder `parent` (null: `name` is absolute, its
// parents the user's to arrange), creating it 700 when it is not there. Throws an Error whose
// message names `shown` when the folder cannot be used safely.
function open_private_dir(parent, name, shown) {
  let seen = null;
  try {
    seen = fs.lstatSync(at(parent, name));
  } catch (err) {
    if (err.code !== 'ENOENT') throw new Error(`could not create ${shown}: ${err.message}`);
  }
  if (seen === null) {
    if (parent === null) fs.mkdirSync(path.dirname(name), { recursive: true });
    fs.mkdirSync(at(parent, name), 0o700);
    const fd = fs.openSync(at(parent, name), DIR_FLAGS | O_NOFOLLOW);
    if ((fs.fstatSync(fd).mode & 0o777) !== 0o700) fs.fchmodSync(fd, 0o700);
    return fd;
  }
  if (seen.isSymbolicLink()) {
    const fd = fs.openSync(at(parent, name), DIR_FLAGS);
    const info = fs.fstatSync(fd);
    const refuse = (why) => {
      fs.closeSync(fd);
      throw new Error(`could not use ${shown}, a link to ${fs.readlinkSync(at(parent, name))}: ${why}`);
    };
    if (info.uid !== process.getuid()) refuse('that folder belongs to another user');
    if (is_shared(info)) refuse('other users can write to that folder');
    tighten(fd, info);
    return fd;
  }
  if (!seen.isDirectory()) throw new Error(`could not create ${shown}: it is not a folder`);
  const fd = fs.openSync(at(parent, name), DIR_FLAGS | O_NOFOLLOW);
  const info = fs.fstatSync(fd);
  if (info.dev !== seen.dev || info.ino !== seen.ino || info.uid !== process.getuid()) {
    fs.closeSync(fd);
    throw new Error(`could not use ${shown}: it belongs to another user, or changed while it was opened`);
  }
  tighten(fd, info);
  return fd;
}

// The day's log, opened for appending inside ~/.rovu/logs by the folders' rule.
function open_log_file(file) {
  const logs = path.dirname(file);
  const rovu = open_private_dir(null, path.dirname(logs), path.dirname(logs));
  let logs_fd = null;
  try {
    logs_fd = open_private_dir(rovu, path.basename(logs), logs);
    // O_NONBLOCK: a FIFO at the name must not hold the run up; it is refused below.
    const fd = fs.openSync(at(logs_fd, path.basename(file)), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0o600);
    if (!fs.fstatSync(fd).isFile()) {
      fs.closeSync(fd);
      throw new Error(`could not use ${file}: it is not a plain file`);
    }
    return fd;
  } catch (err) {
    if (err.code === 'ELOOP') throw new Error(`could not use ${file}: it is a link, and the log is never written through one`);
    throw err;
  } finally {
    if (logs_fd !== null) fs.closeSync(logs_fd);
    fs.closeSync(rovu);
  }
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
      this.fd = open_log_file(file);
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
