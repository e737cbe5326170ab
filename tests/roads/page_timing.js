// Run in an isolated world of a loaded page by the launch timeline (rovu-e2e with ROVU_TRACE,
// bench/bare_window --trace): the page's own moments, as wall-clock milliseconds, so that
// they line up with the native stamps. Waits for the first contentful paint, or a few frames
// when the engine reports none. Returns a JSON list of [name, unix_ms] pairs; resource names
// lose their query, which may hold a token.
const contentful = () => performance.getEntriesByName('first-contentful-paint')[0];
await new Promise((resolve) => {
  let frames = 0;
  const tick = () => (contentful() || ++frames > 30 ? resolve() : requestAnimationFrame(tick));
  tick();
});
const origin = performance.timeOrigin;
const marks = [];
const add = (name, at) => {
  if (typeof at === 'number' && at > 0) marks.push([name, origin + at]);
};
const nav = performance.getEntriesByType('navigation')[0] || {};
for (const key of ['fetchStart', 'responseStart', 'responseEnd', 'domInteractive',
  'domContentLoadedEventEnd', 'loadEventEnd']) add('page ' + key, nav[key]);
for (const entry of performance.getEntriesByType('resource')) {
  add('page resource ' + new URL(entry.name).pathname + ' responseEnd', entry.responseEnd);
}
for (const entry of performance.getEntriesByType('paint')) add('page ' + entry.name, entry.startTime);
return JSON.stringify(marks);
