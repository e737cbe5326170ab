'use strict';

const crypto = require('node:crypto');
const { render_page, CONTENT_SECURITY_POLICY } = require('./page');
const { redact_request_target } = require('./redact');
const { elapsed_since } = require('./timing');

function new_token() {
  return crypto.randomBytes(32).toString('hex');
}

// Comparing digests keeps the time taken independent of where the two strings first differ
// and of the candidate's length, which timingSafeEqual alone would reveal by throwing.
function token_matches(candidate, token) {
  const a = crypto.createHash('sha256').update(candidate, 'utf8').digest();
  const b = crypto.createHash('sha256').update(token, 'utf8').digest();
  return crypto.timingSafeEqual(a, b);
}

// Exactly one `token` parameter, and it must match: a duplicated parameter is refused rather
// than guessing which copy the caller meant.
function request_has_token(url, token) {
  const given = url.searchParams.getAll('token');
  return given.length === 1 && token_matches(given[0], token);
}

const COMMON_HEADERS = {
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Content-Security-Policy': CONTENT_SECURITY_POLICY,
};

function send(req, res, status, type, body, extra_headers = {}) {
  const bytes = Buffer.from(body, 'utf8');
  res.writeHead(status, {
    ...COMMON_HEADERS,
    ...extra_headers,
    'Content-Type': type,
    'Content-Length': bytes.length,
  });
  res.end(req.method === 'HEAD' ? undefined : bytes);
}

const TEXT = 'text/plain; charset=utf-8';

// Builds the request handler of one connect run.
// `run`: { token, version, surface, pid, started_at, app_started_at, logger, allowed_hosts() }
// where allowed_hosts() gives the Host header values this server answers to once it listens.
function create_request_handler(run) {
  // The first time the page is answered is the moment the app's start ends; later reloads
  // show that same figure instead of an ever-growing one.
  let ready_ms;

  function route(req, res, url) {
    // A page on some other site can point a rebound DNS name at 127.0.0.1; it still would
    // need the token, but there is no reason to answer it at all.
    if (!run.allowed_hosts().has(String(req.headers.host || '').toLowerCase())) {
      return send(req, res, 403, TEXT, 'Forbidden\n');
    }
    if (!request_has_token(url, run.token)) {
      return send(req, res, 403, TEXT, 'Forbidden: open the address the Rovu app gave you.\n');
    }
    const known = url.pathname === '/' || url.pathname === '/status';
    if (!known) return send(req, res, 404, TEXT, 'Not found\n');
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      return send(req, res, 405, TEXT, 'Method not allowed\n', { Allow: 'GET, HEAD' });
    }
    if (url.pathname === '/status') {
      const status = { ok: true, pid: run.pid, startedAt: run.started_at, cli: run.version };
      return send(req, res, 200, 'application/json; charset=utf-8', `${JSON.stringify(status)}\n`);
    }
    if (ready_ms === undefined) ready_ms = elapsed_since(run.app_started_at, Date.now());
    const html = render_page({
      version: run.version,
      surface: run.surface,
      address: req.headers.host,
      pid: run.pid,
      ready_ms,
    });
    return send(req, res, 200, 'text/html; charset=utf-8', html);
  }

  return function handle(req, res) {
    const began = process.hrtime.bigint();
    res.on('finish', () => {
      const ms = Number((process.hrtime.bigint() - began) / 1_000_000n);
      const target = redact_request_target(req.url, run.token);
      run.logger.info(`${req.method} ${target} ${res.statusCode} ${ms} ms`);
    });
    let url;
    try {
      url = new URL(req.url, 'http://127.0.0.1');
    } catch {
      return send(req, res, 400, TEXT, 'Bad request\n');
    }
    return route(req, res, url);
  };
}

module.exports = { create_request_handler, new_token, token_matches };
