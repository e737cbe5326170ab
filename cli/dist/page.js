'use strict';

const { format_duration } = require('./timing');

function escape_html(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// Everything the page needs is inline: the page is reached with the token in its address, and
// any further request it made would need the token too. An inline page makes no further
// request at all, which the content-security policy below also enforces.
const CONTENT_SECURITY_POLICY = [
  "default-src 'none'",
  "style-src 'unsafe-inline'",
  'img-src data:',
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

// The product's mark, as the waiting room draws it, so the hand-over keeps one face.
const MARK_PATH =
  'M2.9 26A22 22 0 0 1 46.9 26V53A3 3 0 0 1 43.9 56H37.9A3 3 0 0 1 34.9 53V26A10 10 0 0 0 ' +
  '14.9 26V53A3 3 0 0 1 11.9 56H5.9A3 3 0 0 1 2.9 53ZM18.4 45.5A6.5 6.5 0 1 0 31.4 45.5A6.5 ' +
  '6.5 0 1 0 18.4 45.5Z';

const MARK = `<svg class="mark" viewBox="-7.10 -2.30 64 64" aria-hidden="true">
  <path d="${MARK_PATH}" fill="currentColor"/>
</svg>`;

// The same mark as the tab icon; as a data URI it costs no request (and so no 403 in the log).
const ICON = `data:image/svg+xml,${encodeURIComponent(
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="-7.10 -2.30 64 64"><path d="${MARK_PATH}" ` +
    'fill="#F76918"/></svg>',
)}`;

const STYLE = `
:root {
  color-scheme: light dark;
  /* The waiting room's colours: the window keeps them across the hand-over. */
  --bg: #faf9f7; --card: #ffffff; --text: #1c1b1a; --muted: #6d6a66; --line: #e7e4df;
  --accent: #F76918; --ok: #1f9d6b; --ok-soft: rgba(31, 157, 107, 0.12);
  --shadow: 0 1px 2px rgba(40, 30, 20, 0.05), 0 12px 32px rgba(40, 30, 20, 0.07);
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #141312; --card: #1c1b19; --text: #f0eeeb; --muted: #9b9792; --line: #2c2a27;
    --accent: #F76918; --ok: #4fd19b; --ok-soft: rgba(79, 209, 155, 0.14);
    --shadow: 0 1px 2px rgba(0, 0, 0, 0.4), 0 12px 32px rgba(0, 0, 0, 0.35);
  }
}
* { box-sizing: border-box; }
html, body { height: 100%; }
body {
  margin: 0; display: grid; place-items: center; padding: 32px;
  background: var(--bg); color: var(--text);
  font: 15px/1.55 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", "Noto Sans",
        "Liberation Sans", Arial, sans-serif;
  -webkit-font-smoothing: antialiased;
}
main {
  width: 100%; max-width: 520px; padding: 40px 40px 32px;
  background: var(--card); border: 1px solid var(--line); border-radius: 20px;
  box-shadow: var(--shadow);
}
header { display: flex; align-items: center; justify-content: space-between; margin-bottom: 28px; }
.mark { width: 44px; height: 44px; color: var(--accent); }
.status {
  display: inline-flex; align-items: center; gap: 8px; padding: 5px 12px 5px 10px;
  border-radius: 999px; background: var(--ok-soft); color: var(--ok);
  font-size: 13px; font-weight: 600; letter-spacing: 0.01em;
}
.dot { position: relative; width: 8px; height: 8px; border-radius: 50%; background: var(--ok); }
.dot::after {
  content: ""; position: absolute; inset: 0; border-radius: 50%; background: var(--ok);
  animation: pulse 2.4s ease-out infinite;
}
@keyframes pulse { from { transform: scale(1); opacity: 0.55; } to { transform: scale(3); opacity: 0; } }
@media (prefers-reduced-motion: reduce) { .dot::after { animation: none; } }
h1 { margin: 0 0 8px; font-size: 26px; line-height: 1.25; font-weight: 650; letter-spacing: -0.01em; }
.lead { margin: 0; color: var(--muted); }
.ready {
  display: flex; align-items: baseline; gap: 10px; margin: 28px 0 0; padding: 16px 18px;
  border-radius: 12px; background: var(--bg);
}
.ready strong { font-size: 17px; font-weight: 600; font-variant-numeric: tabular-nums; }
.ready span { color: var(--muted); font-size: 13px; }
dl {
  display: grid; grid-template-columns: auto 1fr; gap: 10px 24px;
  margin: 28px 0 0; padding: 24px 0 0; border-top: 1px solid var(--line); font-size: 14px;
}
dt { color: var(--muted); }
dd { margin: 0; text-align: right; font-variant-numeric: tabular-nums; }
code { font: 13px/1.5 ui-monospace, "SF Mono", "DejaVu Sans Mono", Menlo, Consolas, monospace; }
footer { margin-top: 28px; color: var(--muted); font-size: 13px; }
`;

// `view`: { version, surface, address, pid, ready_ms } where ready_ms may be null.
function render_page(view) {
  const ready =
    view.ready_ms === null
      ? ''
      : `<p class="ready" data-ready-ms="${Math.round(view.ready_ms)}"><strong>Ready in ${escape_html(
          format_duration(view.ready_ms),
        )}</strong><span>from opening the app to this page</span></p>`;
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Rovu</title>
<link rel="icon" href="${ICON}">
<style>${STYLE}</style>
</head>
<body>
<main>
  <header>
    ${MARK}
    <span class="status" role="status"><span class="dot"></span>Connected</span>
  </header>
  <h1>Rovu is connected</h1>
  <p class="lead">This window is now served by the Rovu CLI running on this computer.</p>
  ${ready}
  <dl>
    <dt>Version</dt><dd>${escape_html(view.version)}</dd>
    <dt>Surface</dt><dd>${escape_html(view.surface)}</dd>
    <dt>Address</dt><dd><code>${escape_html(view.address)}</code></dd>
    <dt>Process</dt><dd>${escape_html(view.pid)}</dd>
  </dl>
  <footer>Keep this window open while you work with Rovu.</footer>
</main>
</body>
</html>
`;
}

module.exports = { render_page, escape_html, CONTENT_SECURITY_POLICY };
