'use strict';

// The desktop app stamps ROVU_APP_STARTED_AT (wall-clock milliseconds since the Unix epoch,
// decimal digits) the moment it starts, so the page can tell the user how long the whole road
// from double-click to a working page took. Anything we cannot trust yields null and the page
// simply leaves the line out: a wrong number is worse than none.
function parse_app_started_at(text) {
  if (typeof text !== 'string' || !/^[0-9]+$/.test(text)) return null;
  const value = Number(text);
  // 0 is what the app sends when its clock reads before the epoch: no usable start time.
  if (!Number.isSafeInteger(value) || value === 0) return null;
  return value;
}

// Milliseconds from the app's start to `now`, or null when the start is unknown or lies in
// the future (the wall clock was stepped back in between).
function elapsed_since(started_at, now) {
  if (started_at === null) return null;
  const ms = now - started_at;
  return ms >= 0 ? ms : null;
}

function format_duration(ms) {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  // Tenths are truncated, not rounded, so 59 999 ms never reads as "60.0 s".
  if (ms < 60_000) return `${(Math.floor(ms / 100) / 10).toFixed(1)} s`;
  const seconds = Math.floor(ms / 1000);
  if (seconds < 3600) {
    const s = seconds % 60;
    return s ? `${Math.floor(seconds / 60)} min ${s} s` : `${seconds / 60} min`;
  }
  const minutes = Math.floor(seconds / 60);
  const m = minutes % 60;
  return m ? `${Math.floor(minutes / 60)} h ${m} min` : `${minutes / 60} h`;
}

module.exports = { parse_app_started_at, elapsed_since, format_duration };
