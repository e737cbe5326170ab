// Test-mode fault panel. Each switch replays a failure we have really met; the switches only
// make the code believe something, so turning one off undoes it at once.
// The commands behind this page live outside the launcher: without them the panel stays inert.

const shell = window.rovuShell;
const invoke = shell && typeof shell.invoke === 'function' ? shell.invoke.bind(shell) : null;

const LEAVES_NOTE = '会删掉 ~/.rovu/node，下次运行时重新下载';
const IMPLIED_NOTE = '由上面某个开关自动带上 —— 那几个只有在下载运行时时才生效';

const CATALOGUE = [
  {
    title: 'Node 运行时 · app 执行',
    switches: [
      {
        id: 'node.missing',
        label: '这台机器上没有 Node',
        desc:
          '这个开关就是 connect.sh 脚本和 app 自带的运行时下载器存在的全部理由。 ' +
          'armed 时会把 ~/.rovu/node 删掉重下，所以每次启动都是真的 24 MB —— 那正是要看的东西。' +
          '下面几个 node 开关都得和它一起打开，否则安装那步会提前返回，下载压根不发生。',
        leaves: true,
      },
      {
        id: 'node.stale',
        label: 'PATH 上第一个 Node 太旧',
        desc: '一个 v16 排在好的前面。应该重排序而不是下载 —— 更省的修法，也是最常见的形状。',
      },
      {
        id: 'node.no-source',
        label: '五个镜像都不应答',
        desc: '全部拒绝。错误信息必须把试过的每一个都说出来。 需要同时打开 node.missing。',
      },
      {
        id: 'node.truncate',
        label: '下载到一半断掉',
        desc: '传输在重试之外被切断。应该换下一个源，而不是放弃。 需要同时打开 node.missing。',
      },
      {
        id: 'node.checksum',
        label: '归档的校验和不对',
        desc: '某个镜像上放着旧的或截断的副本。坏副本的解法是换一份副本，不是终止安装。 需要同时打开 node.missing。',
      },
      {
        id: 'node.no-sum-tool',
        label: 'shasum 和 sha256sum 都不存在',
        desc: '不是镜像的错，换镜像也救不了 —— 这个必须当场停下。 需要同时打开 node.missing。',
      },
      {
        id: 'node.unpack-broken',
        label: '解包成功，但跑不起来',
        desc: '半写完的归档和能用的运行时长得一模一样，直到你真的运行它。 需要同时打开 node.missing。',
        leaves: true,
      },
      {
        id: 'node.vanishes',
        label: '刚证明它能跑，它就没了',
        desc:
          'find_node 说「行」到真正启动它之间的那段窗口。只删我们自己装的那个，绝不碰这台机器本来就有的 Node —— ' +
          '所以这台机器要是有自己的 Node，它就没东西可删。 需要同时打开 node.missing。',
        leaves: true,
      },
      {
        id: 'node.no-ca',
        label: '没有 NODE_EXTRA_CA_CERTS',
        desc: '一个做 TLS 中间人的网络。npm 会撞上 SELF_SIGNED_CERT_IN_CHAIN —— 公司网络里 app 装不上东西的那个真 bug。',
      },
    ],
  },
  {
    title: '拒绝写入的目录 · cli 执行',
    switches: [
      { id: 'write.codex', label: '~/.codex 不可写', desc: 'sudo npm install 留下的现场。最经典的一个。' },
      {
        id: 'write.claude',
        label: '~/.claude 不可写',
        desc: 'Claude Code 曾经根本没有预检，所以它的拒绝是唯一一个谁都没预料到的。',
      },
      { id: 'write.opencode', label: '~/.config/opencode 不可写', desc: '同样的形状，换一个 agent。' },
      {
        id: 'write.claude-desktop',
        label: 'Claude Desktop 的目录不可写',
        desc: 'Application Support —— macOS 的隐私层会拒绝一个权限位明明写着 755 的目录。',
      },
      { id: 'write.bin', label: 'wrapper 目录不可写', desc: '应该退回到 ~/.rovu 下自建一份私有配置，而不是失败。' },
      {
        id: 'write.owned',
        label: '目录属于另一个用户',
        desc: '唯一一个有一行命令就能修、而读者永远猜不到的情况。叠加在上面任意一个开关上。',
      },
    ],
  },
  {
    title: '装 agent · cli 执行',
    switches: [
      { id: 'install.fail', label: 'npm install -g 直接失败', desc: '第一个 agent 就挂。' },
      { id: 'install.half', label: '装到一半失败', desc: '有的写进去了，有的没有。' },
      { id: 'install.slow', label: '每一步都要 20 秒', desc: '用来看等待、进度和超时，不是看结果。' },
      {
        id: 'launcher.stale',
        label: '上次留下的快捷方式指向已经没有的运行时',
        desc:
          '2026-08-30 真的踩到：codex 在 PATH 上、却报 Cannot find module，重装又撞 npm 的 EEXIST' +
          '（因为占位的正是我们自己写的文件），MCP 那步跟着失败。三个症状一个根因，只有跑完整一遍才看得出这条链。',
        leaves: true,
      },
      {
        id: 'install.unreachable',
        label: '装在了没有 shell 会去找的地方',
        desc: '只要我们自己带了 Node 就会发生：npm 的 prefix 变成 ~/.rovu/node，而用户 PATH 上没有任何东西指向它。',
      },
    ],
  },
  {
    title: '运行流程的其余部分 · cli 执行',
    switches: [
      { id: 'signin.fail', label: '登录失败', desc: '运行必须停下来，并且给出重试。' },
      { id: 'signin.timeout', label: '登录再也没回来', desc: '浏览器开了，然后什么都没有。' },
      { id: 'browser.fail', label: '打不开任何浏览器', desc: '在最后一步真的遇到过：充值链接点了没反应，也不说为什么。' },
      {
        id: 'telemetry.fail',
        label: '报告送不出去',
        desc: '重点不是失败 —— 是报告仍然要落到 ~/.rovu/logs/reports.jsonl 并标记为未送达。',
      },
    ],
  },
];

// These only bite while a runtime is being downloaded, so any of them drags node.missing along.
const NEEDS_A_FETCH = [
  'node.no-source',
  'node.truncate',
  'node.checksum',
  'node.no-sum-tool',
  'node.unpack-broken',
  'node.vanishes',
];

let state = { on: false, faults: [] };
let autotest = null;
let pendingSave = 0;

const where = document.getElementById('where');
const master = document.getElementById('master');
const autotestLine = document.getElementById('autotest');
const groups = document.getElementById('groups');
const saved = document.getElementById('saved');

function text_of(value) {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function own(record, key) {
  return record && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);
}

// "2026-07-01T12:34:56Z" -> "2026-07-01 12:34:56Z"
function stamp(at) {
  return text_of(at == null ? '' : at).replace('T', ' ');
}

function warn(text) {
  const p = document.createElement('p');
  p.className = 'warn';
  p.textContent = text;
  return p;
}

function numbers() {
  const n = new Map();
  for (const group of CATALOGUE) for (const s of group.switches) n.set(s.id, n.size + 1);
  return n;
}

function badgeFor(id) {
  if (!autotest || autotest.missing) return { cls: 'unknown', text: '尚未跑过自动测试' };
  const kind = own(autotest.kinds, id) ? autotest.kinds[id] : undefined;
  if (kind === 'app') return { cls: 'kind', text: '只能在 app 里测（见 rovu-desktop skill）' };
  if (kind === 'manual') return { cls: 'kind', text: '需要人工' };
  const c = own(autotest.cases, id) ? autotest.cases[id] : undefined;
  if (!c) return { cls: 'unknown', text: '可自动测试 · 这一轮没跑' };
  const [cls, word] =
    c.result === 'pass' ? ['ok', '通过'] : c.result === 'fail' ? ['bad', '未通过'] : ['unknown', '跳过'];
  return { cls, text: `可自动测试 · 上次${word} · ${stamp(c.at).slice(5, 16)}` };
}

// The switch takes NAME (a part of LABEL) as its name and LABEL's other parts as its description.
function describe(box, label, name) {
  const ids = [...label.children].map((part, i) => {
    part.id = `${box.id}-${i}`;
    return part.id;
  });
  box.setAttribute('aria-labelledby', name.id);
  box.setAttribute('aria-describedby', ids.filter((id) => id !== name.id).join(' '));
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = text;
  return e;
}

function render() {
  const num = numbers();
  const fetching = state.faults.some((id) => NEEDS_A_FETCH.includes(id));
  groups.replaceChildren();
  for (const group of CATALOGUE) {
    groups.append(el('h2', null, group.title));
    const list = el('ul', 'list');
    for (const s of group.switches) {
      const selected = state.faults.includes(s.id);
      const implied = s.id === 'node.missing' && fetching;

      const row = el('li', 'row');
      row.dataset.id = s.id;
      const box = el('input', 'sw');
      box.type = 'checkbox';
      box.id = 'sw-' + s.id;
      box.checked = selected || implied;
      box.disabled = implied && !selected;
      box.addEventListener('change', () => flip(s.id, box.checked));

      const txt = el('label', 'txt');
      txt.htmlFor = box.id;
      const name = el('span', 'name');
      name.append(el('span', 'num', '#' + num.get(s.id)), s.label);
      txt.append(name, el('code', 'id', s.id), el('span', 'desc', s.desc));
      const badge = badgeFor(s.id);
      txt.append(el('span', 'badge ' + badge.cls, badge.text));
      if (implied && !selected) txt.append(el('span', 'implied', IMPLIED_NOTE));
      if (s.leaves) txt.append(el('span', 'leaves', LEAVES_NOTE));
      // A screen reader names the switch by its row's title and reads the rest after it.
      describe(box, txt, name);

      row.append(box, txt);
      list.append(row);
    }
    groups.append(list);
  }
  document.body.classList.toggle('off', !state.on);
}

function flip(id, checked) {
  if (checked) {
    if (!state.faults.includes(id)) state.faults.push(id);
    if (!state.on) {
      state.on = true;
      master.checked = true;
    }
  } else {
    state.faults = state.faults.filter((f) => f !== id);
  }
  save();
  // node.missing is shown as implied, never stored because of them.
  if (NEEDS_A_FETCH.includes(id)) render();
}

// Several flips in a row become one write.
function save() {
  document.body.classList.toggle('off', !master.checked);
  clearTimeout(pendingSave);
  pendingSave = setTimeout(async () => {
    pendingSave = 0;
    const on = state.on;
    const faults = [...state.faults];
    try {
      await invoke('faults_set', { on, faults });
      saved.textContent = on
        ? `已启用 ${faults.length} 个 · ${new Date().toLocaleTimeString()} 保存`
        : `选中 ${faults.length} 个，全部未启用`;
    } catch (e) {
      saved.textContent = '保存失败：' + text_of(e);
    }
  }, 120);
}

function describe_autotest() {
  if (!autotest || autotest.missing) {
    autotestLine.textContent = '这台机器上还没跑过自动测试 —— sh scripts/autotest.sh';
    return;
  }
  const cases = Object.values(autotest.cases || {});
  const passed = cases.filter((c) => c && c.result === 'pass').length;
  const failed = cases.filter((c) => c && c.result === 'fail').length;
  const auto = Object.values(autotest.kinds || {}).filter((k) => k === 'auto').length;
  autotestLine.textContent =
    `上一轮自动测试 ${stamp(autotest.at).slice(0, 16)}` +
    ` · ${passed} 通过 / ${failed} 未通过 · 共 ${auto} 项可自动测试`;
  autotestLine.classList.toggle('bad', failed > 0);
}

async function load() {
  if (!invoke) {
    document.body.replaceChildren(warn('这个页面不是在 Rovu app 里打开的。'));
    return;
  }
  // The badges must never decide whether the panel works.
  try {
    autotest = (await invoke('autotest_status')) || null;
  } catch {
    autotest = null;
  }
  const got = await invoke('faults_get');
  state = {
    on: !!got.on,
    faults: Array.isArray(got.faults) ? [...new Set(got.faults)] : [],
  };
  where.textContent = got.file || '';
  master.checked = state.on;
  render();
  if (!got.available) document.body.append(warn('这个构建没有编入 test-mode 特性，这里的开关不会起任何作用。'));
  saved.textContent = `选中 ${state.faults.length} 个`;
  describe_autotest();
}

// Builds without the fault commands leave the panel as its static markup; that is the expected
// state there, not something to report on the page or as an unhandled rejection.
function reload() {
  load().catch(() => {});
}

master.addEventListener('change', () => {
  state.on = master.checked;
  save();
});
document.getElementById('none').addEventListener('click', () => {
  state.on = false;
  master.checked = false;
  save();
});
document.getElementById('reload').addEventListener('click', reload);

reload();
