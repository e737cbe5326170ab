// Drives the page bridge from the application's own origin and reports what it saw to the
// test program, which asserts on it; then hands the window to another origin.
const shell = window.rovuShell;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const settle = (promise) =>
  promise.then((value) => ({ ok: value }), (error) => ({ error, type: typeof error }));

async function bridge_calls(report) {
  report.echo = await settle(shell.invoke('echo', { text: 'é "quoted" </script>', n: [1, 2, { deep: null }] }));
  report.echo_without_args = await settle(shell.invoke('echo'));
  report.fail = await settle(shell.invoke('fail'));
  report.names = {};
  for (const name of ['faults_get', 'Node_Status', 'NODE_STATUS', 'Install_Node', 'start_Connect',
                      'node_status ', '', 'shell.window.teleport', 'node_status']) {
    report.names[name] = await settle(shell.invoke(name));
  }
  report.built_ins = {};
  for (const [name, args] of [['shell.window.set_size', { width: 500, height: 400 }],
                              ['shell.window.close', {}], ['shell.app.exit', { code: 0 }]]) {
    report.built_ins[name] = await settle(shell.invoke(name, args));
  }
}

async function events(report) {
  const pings = [];
  const unlisten = await shell.listen('ping', (event) => pings.push(event));
  report.listen = typeof unlisten;
  await shell.invoke('shell.event.emit', { event: 'ping', payload: { n: 1 } });
  await shell.invoke('shell.event.emit_to', { target: 'main', event: 'ping', payload: { n: 2 } });
  await shell.invoke('shell.event.emit_to', { target: 'elsewhere', event: 'ping', payload: { n: 3 } });
  // Events arrive in the order they were emitted: once a marker emitted after n: 3 has
  // arrived, the first listener has received everything it was going to, and only then does
  // it stop listening. Likewise, once a second listener has seen n: 4, the first one has had
  // every chance to receive it too.
  const marks = [];
  await shell.listen('mark', (event) => marks.push(event));
  await shell.invoke('shell.event.emit', { event: 'mark', payload: {} });
  for (let i = 0; i < 100 && marks.length === 0; i++) await sleep(100);
  const witness = [];
  await shell.listen('ping', (event) => witness.push(event));
  await unlisten();
  await shell.invoke('shell.event.emit', { event: 'ping', payload: { n: 4 } });
  for (let i = 0; i < 100 && !witness.some((event) => event.payload.n === 4); i++) await sleep(100);
  report.pings = pings;
  report.witness_saw_last = witness.some((event) => event.payload.n === 4);

  const ticks = [];
  await shell.listen('tick', (event) => ticks.push(event));
  const count = (await shell.invoke('start_ticks')).count;
  for (let i = 0; i < 100 && ticks.length < count; i++) await sleep(100);
  let first_out_of_order = -1;
  ticks.forEach((event, i) => {
    if (first_out_of_order < 0 && (event.event !== 'tick' || event.payload.n !== i)) first_out_of_order = i;
  });
  report.ticks = { count: ticks.length, first_out_of_order, last_text: ticks.length ? ticks[ticks.length - 1].payload.text : null };
}

// The shipped policy embeds nothing, not even a page of our own origin; and a message that
// does not carry this page's secret (as a frame's or another page's would not) is refused.
async function frame(report) {
  const blocked = new Promise((done) =>
    document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective), { once: true }));
  const element = document.createElement('iframe');
  element.src = './index.html';
  document.body.append(element);
  report.frame_blocked_by = await Promise.race([blocked, sleep(5000).then(() => 'nothing')]);
  try {
    await window.webkit.messageHandlers.rovu.postMessage({ secret: 'guess', name: 'frame_echo', args: {} });
    report.forged = 'resolved';
  } catch (error) {
    report.forged = typeof error === 'string' ? error : String(error && error.message);
  }
}

// A failure settles as a rejection with text, whatever bytes its message held; and the
// handshake's address, written as the launcher writes it, is the one WebKit reads.
async function failures(report) {
  report.failures = {};
  for (const name of ['fail_bytes', 'fail_empty', 'fail_nul']) report.failures[name] = await settle(shell.invoke(name));
  const addresses = await shell.invoke('canonical_addresses');
  report.addresses = addresses.map(([given, canonical]) => ({ given, canonical, webkit: new URL(given).href }));
}

async function pages(report) {
  const script = await fetch('./test.js');
  const missing = await fetch('./missing.html');
  report.pages = {
    document_type: document.contentType,
    script_status: script.status,
    script_type: script.headers.get('content-type'),
    missing_status: missing.status,
    module: await import('./module.js').then((m) => m.loaded, (error) => 'failed: ' + error),
  };
}

// The page's content-security policy holds: no eval, no script the page did not load from
// its own origin.
async function policy(report) {
  report.policy = { header: (await fetch('./test.js')).headers.get('content-security-policy') };
  try {
    eval('1');
    report.policy.eval = 'ran';
  } catch {
    report.policy.eval = 'blocked';
  }
  const inline = document.createElement('script');
  inline.textContent = 'window.inlineRan = true;';
  document.body.append(inline);
  await sleep(200);
  report.policy.inline_script = window.inlineRan ? 'ran' : 'blocked';
}

// A navigation to another origin that the native side did not arm goes nowhere: the page
// is still here to say so, and the server never hears of it.
async function unarmed(report) {
  location.href = await shell.invoke('unarmed_url');
  await sleep(1500);
  report.unarmed_stayed = location.href;
}

(async () => {
  const report = { bridge: typeof shell, members: shell ? Object.keys(shell).sort() : [] };
  if (shell) {
    for (const step of [bridge_calls, events, frame, failures, pages, policy, unarmed]) {
      try {
        await step(report);
      } catch (error) {
        report[step.name + '_threw'] = String(error);
      }
    }
  }
  const foreign = await shell.invoke('foreign_url');
  await shell.invoke('report', report);
  location.replace(foreign);
})();
