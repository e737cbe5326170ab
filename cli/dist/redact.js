'use strict';

const REDACTED = '<redacted>';

function decode_query_key(raw) {
  try {
    return decodeURIComponent(raw.replace(/\+/g, ' '));
  } catch {
    return raw;
  }
}

// The request target as it may be written to a log: every `token` query value is replaced,
// whatever its spelling (percent-encoded key included), and the live token is blanked anywhere
// else it turns up, so a log file handed to support never holds a working key to the page.
function redact_request_target(target, token) {
  const hash_at = target.indexOf('#');
  const without_fragment = hash_at === -1 ? target : target.slice(0, hash_at);
  const query_at = without_fragment.indexOf('?');
  let result = without_fragment;
  if (query_at !== -1) {
    const parts = without_fragment.slice(query_at + 1).split('&').map((part) => {
      const eq = part.indexOf('=');
      const key = eq === -1 ? part : part.slice(0, eq);
      return decode_query_key(key) === 'token' ? `${key}=${REDACTED}` : part;
    });
    result = `${without_fragment.slice(0, query_at)}?${parts.join('&')}`;
  }
  if (token) result = result.split(token).join(REDACTED);
  return result;
}

module.exports = { redact_request_target, REDACTED };
