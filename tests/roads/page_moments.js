// Injected at document start into the launch timeline's isolated world (rovu-e2e with
// ROVU_TRACE, bench/bare_window --trace), where the page cannot see it. It sends the page's own
// moments, as wall-clock milliseconds that line up with the native stamps, through the
// timeline's message channel as {origin, marks: [[name, unix_ms], ...]} (the origin is the
// page's own: the window may have moved on by the time a message is read):
// - each change of the waiting room's status line, which the page makes right before each of
//   its calls ("Checking this machine…" before node_status, "Starting Rovu…" before
//   start_connect, "Opening…" before it leaves): the page's side of the bridge;
// - once the page has loaded: the navigation's own moments and each resource's arrival (by
//   path: a query may hold a token); and each paint as the engine reports it.
const origin = location.protocol + '//' + location.host;
const send = (marks) => window.webkit.messageHandlers.timeline.postMessage({ origin, marks });
const at = (t) => performance.timeOrigin + t;

document.addEventListener('readystatechange', () => {
  const why = document.getElementById('why');
  if (document.readyState !== 'interactive' || !why) return;
  new MutationObserver(() => send([['page status: ' + why.textContent, at(performance.now())]]))
    .observe(why, { childList: true, characterData: true, subtree: true });
});

// The navigation's own moments and each resource's arrival, once the load event is over.
window.addEventListener('load', () => setTimeout(() => {
  const marks = [];
  const add = (name, t) => typeof t === 'number' && t > 0 && marks.push([name, at(t)]);
  const nav = performance.getEntriesByType('navigation')[0] || {};
  for (const key of ['fetchStart', 'responseStart', 'responseEnd', 'domInteractive',
    'domContentLoadedEventEnd', 'loadEventEnd']) add('page ' + key, nav[key]);
  for (const entry of performance.getEntriesByType('resource')) {
    add('page resource ' + new URL(entry.name).pathname + ' responseEnd', entry.responseEnd);
  }
  send(marks);
}));

// The paints, as the engine reports them.
new PerformanceObserver((list) => {
  send(list.getEntries().map((entry) => ['page ' + entry.name, at(entry.startTime)]));
}).observe({ type: 'paint', buffered: true });
