import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import test from 'node:test';

const require = createRequire(import.meta.url);
const { parse_app_started_at, elapsed_since, format_duration } = require('../dist/timing.js');
const { redact_request_target } = require('../dist/redact.js');
const { escape_html } = require('../dist/page.js');

test('ROVU_APP_STARTED_AT is taken only as plain decimal milliseconds', () => {
  const cases = [
    ['1765824000123', 1765824000123],
    ['001765824000123', 1765824000123],
    [undefined, null],
    ['', null],
    ['0', null],
    ['-1765824000123', null],
    ['+1765824000123', null],
    [' 1765824000123', null],
    ['1765824000123\n', null],
    ['1765824000.5', null],
    ['1.7e12', null],
    ['0x1A', null],
    ['17658240001234567890', null],
  ];
  for (const [text, expected] of cases) assert.equal(parse_app_started_at(text), expected, JSON.stringify(text));
});

test('elapsed time is only given when the start lies in the past', () => {
  assert.equal(elapsed_since(1000, 2500), 1500);
  assert.equal(elapsed_since(1000, 1000), 0);
  assert.equal(elapsed_since(2500, 1000), null);
  assert.equal(elapsed_since(null, 1000), null);
});

test('durations read naturally at every scale', () => {
  const cases = [
    [0, '0 ms'],
    [840, '840 ms'],
    [999.4, '999 ms'],
    [1000, '1.0 s'],
    [1234, '1.2 s'],
    [1299, '1.2 s'],
    [59_999, '59.9 s'],
    [60_000, '1 min'],
    [125_400, '2 min 5 s'],
    [3_600_000, '1 h'],
    [3_780_000, '1 h 3 min'],
  ];
  for (const [ms, text] of cases) assert.equal(format_duration(ms), text, String(ms));
});

test('request targets are logged without any token value', () => {
  const token = 'a'.repeat(64);
  const cases = [
    ['/', '/'],
    [`/?token=${token}`, '/?token=<redacted>'],
    [`/status?x=1&token=${token}&y=2`, '/status?x=1&token=<redacted>&y=2'],
    ['/?token=wrong-guess', '/?token=<redacted>'],
    ['/?token=a&token=b', '/?token=<redacted>&token=<redacted>'],
    ['/?to%6Ben=guess', '/?to%6Ben=<redacted>'],
    ['/?token', '/?token=<redacted>'],
    ['/?tokens=keep', '/?tokens=keep'],
    [`/${token}/x`, '/<redacted>/x'],
    [`/?q=${token}`, '/?q=<redacted>'],
    [`/?token=x#${token}`, '/?token=<redacted>'],
    ['/?%E0%A4%A=1', '/?%E0%A4%A=1'],
  ];
  for (const [target, logged] of cases) assert.equal(redact_request_target(target, token), logged, target);
});

test('text placed into the page cannot open markup', () => {
  assert.equal(escape_html(`<b a="1">'&'</b>`), '&#60;b a=&#34;1&#34;&#62;&#39;&#38;&#39;&#60;/b&#62;');
});
