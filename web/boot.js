// The waiting room: make sure there is a Node runtime, start the CLI, hand the window to its page.
// Every failure on the way turns this same page into the failure screen.

// Looked up once. Without the bridge the page was opened outside the app, and says so.
const shell = window.rovuShell;
const invoke = shell && typeof shell.invoke === 'function' ? shell.invoke.bind(shell) : null;
const listen = shell && typeof shell.listen === 'function' ? shell.listen.bind(shell) : null;

const MIN_STAGE_MS = 450;
const SETTING_UP = 'Setting up the Rovu runtime';
const STAGE = {
  finding: SETTING_UP,
  downloading: SETTING_UP,
  checking: 'Almost ready…',
  unpacking: 'Almost ready…',
  done: 'Ready',
};

const body = document.body;
const mark = document.getElementById('mark');
const bar = document.getElementById('bar');
const why = document.getElementById('why');
const fill = document.getElementById('fill');
const notice = document.getElementById('testmode');
const err = document.getElementById('err');

let cliRan = false;
let testMode = false;
let stageAt = 0;

function indeterminate(text) {
  body.classList.remove('busy');
  mark.classList.add('idle');
  mark.style.setProperty('--p', '0%');
  // Nothing measured: the bar is hidden, and says no value to assistive technology either.
  bar.removeAttribute('aria-valuenow');
  bar.removeAttribute('aria-valuetext');
  why.textContent = text;
}

function progress(done, total, text) {
  body.classList.add('busy');
  mark.classList.remove('idle');
  let pct = total > 0 ? Math.min(100, (done / total) * 100) : 0;
  // A garbled payload must not write "NaN%" into the styles and blank the mark.
  if (!(pct > 0)) pct = 0;
  const share = pct.toFixed(1) + '%';
  mark.style.setProperty('--p', share);
  fill.style.width = share;
  bar.setAttribute('aria-valuenow', pct.toFixed(1));
  bar.setAttribute('aria-valuetext', share);
  if (text) why.textContent = text;
}

// Installer stages can arrive a few milliseconds apart; each one stays readable for a moment.
// Only the words wait: the work and the progress updates never do.
function held(fn) {
  const now = Date.now();
  const wait = Math.max(0, MIN_STAGE_MS - (now - stageAt));
  stageAt = now + wait;
  if (wait === 0) fn();
  else setTimeout(fn, wait);
}

function on_install_event(event) {
  const p = (event && event.payload) || {};
  if (p.stage === 'downloading') {
    progress(p.done || 0, p.total || 0, STAGE.downloading);
    return;
  }
  const text = Object.prototype.hasOwnProperty.call(STAGE, p.stage) ? STAGE[p.stage] : 'Working…';
  held(() => indeterminate(text));
}

async function boot() {
  if (!invoke) {
    fail('This page is open outside the Rovu app.', 'Launch Rovu from your Applications folder.');
    return;
  }
  try {
    indeterminate('Checking this machine…');
    const status = await invoke('node_status');
    if (status.pretending) {
      testMode = true;
      notice.removeAttribute('hidden');
    }
    if (!status.have) {
      // Say what is about to happen before the download starts to show numbers.
      indeterminate(SETTING_UP + ' — this happens once');
      let live = false;
      if (listen) {
        // Progress is a courtesy: a refused subscription must never decide whether we install.
        try {
          await listen('node-install', on_install_event);
          live = true;
        } catch {
          live = false;
        }
      }
      if (!live) indeterminate(SETTING_UP + '…');
      await invoke('install_node');
    }
    indeterminate('Starting Rovu…');
    cliRan = true;
    const handshake = await invoke('start_connect');
    indeterminate('Opening…');
    location.replace(handshake.url);
  } catch (e) {
    fail(e);
  }
}

function text_of(value) {
  try {
    return String(value);
  } catch {
    // Objects without a prototype have no string form of their own.
    return Object.prototype.toString.call(value);
  }
}

function esc(value) {
  return text_of(value).replace(/[<>&]/g, (c) => (c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&amp;'));
}

// Order matters: a no-source message lists every refusal, checksum refusals included,
// and must still read as "no source".
const EXPLANATIONS = [
  {
    when: ['no source for the Node runtime'],
    icon: 'offline',
    title: "Couldn't initialise the Rovu runtime",
    advice: 'None of the sources answered. A proxy, or a Wi-Fi that still wants you to sign in, will do this too.',
  },
  {
    when: ['No Node runtime found'],
    icon: 'warn',
    title: "Couldn't find a Node runtime",
    advice: 'Rovu will fetch its own. If this keeps happening, install Node from nodejs.org and reopen.',
  },
  {
    when: ['shasum', 'checksum'],
    icon: 'warn',
    title: "The runtime didn't arrive intact",
    advice: 'Try again — a different source is used each time one fails.',
  },
  {
    when: ['unpacked but will not run'],
    icon: 'warn',
    title: "The runtime unpacked but wouldn't start",
    advice: 'Try again.',
  },
  {
    when: ['bundled Rovu CLI is missing'],
    icon: 'warn',
    title: 'This copy of Rovu is incomplete',
    advice: 'Install it again — something went wrong on the way here.',
  },
];

function explain(message) {
  const text = text_of(message);
  const row = EXPLANATIONS.find((r) => r.when.some((w) => text.includes(w)));
  if (row) return { icon: row.icon, title: row.title, advice: row.advice };
  return { icon: 'warn', title: 'Rovu could not start', advice: '' };
}

const ICON_ATTRS = 'viewBox="0 0 24 24" aria-hidden="true" focusable="false"';
const ICONS = {
  offline:
    `<svg data-icon="offline" width="26" height="26" ${ICON_ATTRS}>` +
    '<path d="M7 19h10a4 4 0 0 0 .5-7.97A6 6 0 0 0 6.1 12.08 3.5 3.5 0 0 0 7 19z"/><path d="M3 3l18 18"/></svg>',
  warn:
    `<svg data-icon="warn" width="26" height="26" ${ICON_ATTRS}>` +
    '<path d="M12 3.5 2.5 20h19z"/><path d="M12 9.5v4"/><path d="M12 17v.01"/></svg>',
  retry:
    `<svg data-icon="retry" width="15" height="15" ${ICON_ATTRS}>` +
    '<path d="M4.95 9.43A7.5 7.5 0 0 1 17.3 6.7"/><path d="M17.3 2.2v4.5h-4.5"/>' +
    '<path d="M19.05 14.57A7.5 7.5 0 0 1 6.7 17.3"/><path d="M6.7 21.8v-4.5h4.5"/></svg>',
};

function fail(message, hint) {
  body.classList.add('failed');
  const { icon, title, advice } = explain(message);
  // The title is announced as the screen appears; the rest is there to be read on demand.
  const pieces = [`<div class="head" role="alert">${ICONS[icon]}<b>${esc(title)}</b></div>`];
  if (advice) pieces.push(`<p>${esc(advice)}</p>`);
  pieces.push(
    '<details class="more"><summary>What the app reported</summary>' +
      `<p class="detail">${esc(message)}</p></details>`,
  );
  if (testMode) {
    pieces.push('<p lang="zh-CN"><b>测试模式开着。</b>这很可能就是原因 —— 菜单 Rovu → 测试模式… 里关掉，再试一次。</p>');
  }
  // The hint is our own markup, never a message from elsewhere.
  if (hint) pieces.push(`<p>${hint}</p>`);
  if (cliRan) pieces.push('<p lang="zh-CN">这次运行写了日志：<code>~/.rovu/logs/</code></p>');
  pieces.push(
    '<div class="acts">' +
      (testMode ? '<button id="restore" class="ghost" type="button" lang="zh-CN">恢复来源</button>' : '') +
      `<button id="again" class="again" type="button">${ICONS.retry}Try again</button>` +
      '</div>',
  );
  if (testMode) {
    pieces.push('<p id="restorenote" class="note" lang="zh-CN">「恢复来源」只关掉会让取运行时失败的那几个开关，其它开关不动。</p>');
  }
  err.innerHTML = pieces.join('');

  const again = document.getElementById('again');
  // Whoever works from the keyboard lands on the way out: Enter retries.
  again.focus();
  again.addEventListener('click', () => {
    // The retried work can take seconds before anything else moves; the button answers first.
    again.disabled = true;
    again.textContent = 'Trying…';
    setTimeout(() => {
      body.classList.remove('failed');
      err.replaceChildren();
      boot();
    }, 120);
  });

  const restore = document.getElementById('restore');
  if (restore) {
    const note = document.getElementById('restorenote');
    restore.addEventListener('click', async () => {
      restore.disabled = true;
      try {
        await invoke('restore_sources');
        restore.textContent = '已恢复';
        note.textContent = '来源已恢复 —— 再点一次 Try again 就能继续。';
      } catch (e) {
        restore.disabled = false;
        note.textContent = '没能恢复：' + text_of(e);
      }
    });
  }
}

boot();
