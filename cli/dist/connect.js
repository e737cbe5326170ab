'use strict';

const http = require('node:http');
const { Logger } = require('./log');
const { create_request_handler, new_token } = require('./server');
const { parse_app_started_at } = require('./timing');

// If closing the server hangs (a client that never lets go), leave anyway after this long: the
// app that sent the signal is waiting for us.
const SHUTDOWN_GRACE_MS = 2000;

// The connect run: serve Rovu's page on a fresh loopback port, announce where it is with one
// JSON line on stdout (the handshake the desktop app waits for), then serve until told to stop.
function run_connect({ version, surface, env = process.env }) {
  const started_at = Date.now();
  const logger = new Logger({ env });
  const token = new_token();
  const app_started_at = parse_app_started_at(env.ROVU_APP_STARTED_AT);

  logger.info(`starting (surface ${surface}, cli ${version}, pid ${process.pid})`);
  logger.info(logger.file ? `log file ${logger.file}` : `no log file (${logger.file_problem})`);

  let hosts = new Set();
  const server = http.createServer(
    create_request_handler({
      token,
      version,
      surface,
      pid: process.pid,
      started_at,
      app_started_at,
      logger,
      allowed_hosts: () => hosts,
    }),
  );

  server.on('error', (err) => {
    logger.info(`cannot serve: ${err.message}`);
    process.stderr.write(`rovu connect: cannot serve: ${err.message}\n`);
    logger.close();
    process.exit(1);
  });

  server.listen({ host: '127.0.0.1', port: 0 }, () => {
    const { port } = server.address();
    hosts = new Set([`127.0.0.1:${port}`, `localhost:${port}`]);
    logger.info(`listening on http://127.0.0.1:${port}/`);
    const handshake = {
      url: `http://127.0.0.1:${port}/?token=${token}`,
      port,
      token,
      pid: process.pid,
      cli: version,
    };
    logger.to_stdout(JSON.stringify(handshake));
    logger.to_file(`handshake sent (port ${port})`);
  });

  let stopping = false;
  function stop(signal) {
    if (stopping) {
      // A second signal means "now": do not wait for slow clients any longer.
      logger.info(`${signal} again, leaving at once`);
      logger.close();
      process.exit(0);
    }
    stopping = true;
    logger.info(`${signal} received, stopping`);
    setTimeout(() => {
      logger.info('clients still open after the grace period, leaving');
      logger.close();
      process.exit(0);
    }, SHUTDOWN_GRACE_MS).unref();
    server.close(() => {
      logger.info('stopped');
      logger.close();
      process.exit(0);
    });
    // Node 18's close() waits for idle keep-alive connections (the window keeps one) to time
    // out; later versions drop idle ones themselves. Nothing in flight is worth finishing.
    server.closeAllConnections();
  }
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));

  process.on('uncaughtException', (err) => {
    logger.info(`crashed: ${err && err.stack ? err.stack : err}`);
    process.stderr.write(`rovu connect: ${err && err.stack ? err.stack : err}\n`);
    logger.close();
    process.exit(1);
  });
}

module.exports = { run_connect };
