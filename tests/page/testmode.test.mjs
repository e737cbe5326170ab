// The test-mode fault panel, both as it is in this app (its commands are not registered) and
// against a bridge that answers, so the rows, badges and saves are exercised too.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRig, withPage } from './harness.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(() => rig?.stop());

const open = (opts, body) => withPage(rig, 'testmode.html', opts, body);

const IDS = [
  ['node.missing', 'node.stale', 'node.no-source', 'node.truncate', 'node.checksum', 'node.no-sum-tool',
    'node.unpack-broken', 'node.vanishes', 'node.no-ca'],
  ['write.codex', 'write.claude', 'write.opencode', 'write.claude-desktop', 'write.bin', 'write.owned'],
  ['install.fail', 'install.half', 'install.slow', 'launcher.stale', 'install.unreachable'],
  ['signin.fail', 'signin.timeout', 'browser.fail', 'telemetry.fail'],
];
const TITLES = ['Node 运行时 · app 执行', '拒绝写入的目录 · cli 执行', '装 agent · cli 执行', '运行流程的其余部分 · cli 执行'];
const LEAVES = ['node.missing', 'node.unpack-broken', 'node.vanishes', 'launcher.stale'];
const IMPLIED = '由上面某个开关自动带上 —— 那几个只有在下载运行时时才生效';
const LEAVES_NOTE = '会删掉 ~/.rovu/node，下次运行时重新下载';
const NEVER_RUN = '这台机器上还没跑过自动测试 —— sh scripts/autotest.sh';
const NOT_IN_APP = '这个构建没有编入 test-mode 特性，这里的开关不会起任何作用。';

function panel(t) {
  return t.eval(() => {
    const $ = (s) => document.querySelector(s);
    return {
      where: $('#where')?.textContent ?? null,
      master: $('#master')?.checked ?? null,
      off: document.body.classList.contains('off'),
      autotest: $('#autotest')?.textContent ?? null,
      autotestBad: $('#autotest')?.classList.contains('bad') ?? null,
      titles: [...document.querySelectorAll('#groups h2')].map((h) => h.textContent),
      saved: $('#saved')?.textContent ?? null,
      warnings: [...document.querySelectorAll('body > p.warn')].map((p) => p.textContent),
    };
  });
}

function row(t, id) {
  return t.eval((id) => {
    const box = document.querySelector(`input.sw[id="sw-${id}"]`);
    const li = box.closest('li');
    const badge = li.querySelector('.badge');
    return {
      checked: box.checked,
      disabled: box.disabled,
      badge: [badge.className.replace('badge', '').trim(), badge.textContent],
      implied: li.querySelector('.implied')?.textContent ?? null,
      leaves: li.querySelector('.leaves')?.textContent ?? null,
    };
  }, id);
}

const flip = (t, id) => t.page.click(`input.sw[id="sw-${id}"]`);
const saves = (t) => t.callArgs('faults_set');

test('with its commands missing the panel keeps its static markup and reports failed saves', () =>
  open({}, async (t) => {
    const stat = await t.eval(() => ({
      title: document.title,
      heading: document.querySelector('header h1').textContent,
      lede: document.querySelector('.lede').innerText,
      connect: document.querySelector('.lede b').textContent,
      master: document.querySelector('label.master').innerText,
      masterClass: document.getElementById('master').className,
      buttons: [...document.querySelectorAll('footer button')].map((b) => [b.id, b.textContent]),
      groups: document.getElementById('groups').childElementCount,
    }));
    assert.deepEqual(stat, {
      title: 'Rovu — 测试模式',
      heading: '测试模式',
      lede:
        '这里每一个开关，都是这个项目真实遇到过的一次失败。打开一个， 再跑一次 Connect，就能当场重现它。本机不会被改动 —— ' +
        '是让代码「相信」某件事，不是真去做 —— 所以关掉开关，一切立刻恢复原样。 唯一的例外会在它自己那一行说明。',
      connect: 'Connect',
      master: '故障已启用\n关掉它可以保留已选的项，但全部不生效。',
      masterClass: 'sw',
      buttons: [
        ['none', '全部关闭'],
        ['reload', '重新读取'],
      ],
      groups: 0,
    });
    const still = { where: '', master: false, off: false, autotest: '', autotestBad: false, titles: [], saved: '', warnings: [] };
    assert.deepEqual(await panel(t), still);
    assert.deepEqual(await t.calls(), ['autotest_status', 'faults_get']);

    await t.page.click('#master');
    await t.tick(119);
    assert.equal((await panel(t)).saved, '');
    await t.tick(1);
    assert.equal((await panel(t)).saved, '保存失败：Command faults_set not found');
    assert.deepEqual(await saves(t), [{ on: true, faults: [] }]);

    await t.page.click('#none');
    await t.tick(120);
    assert.deepEqual(await saves(t), [{ on: true, faults: [] }, { on: false, faults: [] }]);
    assert.equal((await panel(t)).off, true);

    await t.page.click('#reload');
    await t.tick(500);
    assert.deepEqual((await t.calls()).slice(-2), ['autotest_status', 'faults_get']);
    assert.deepEqual(await panel(t), { ...still, off: true, saved: '保存失败：Command faults_set not found' });
  }));

test('outside the app the panel is one warning and nothing else', () =>
  open({ bridge: false }, async (t) => {
    const body = await t.eval(() => [...document.body.children].map((e) => [e.tagName, e.className, e.textContent]));
    assert.deepEqual(body, [['P', 'warn', '这个页面不是在 Rovu app 里打开的。']]);
  }));

const RECORD = {
  missing: false,
  at: '2026-06-30T09:15:42Z',
  kinds: {
    'node.missing': 'app',
    'node.stale': 'manual',
    'node.no-source': 'auto',
    'node.truncate': 'auto',
    'node.checksum': 'auto',
    'write.codex': 'auto',
    'install.fail': 'auto',
  },
  cases: {
    'node.missing': { result: 'pass', at: '2026-06-30T09:00:00Z' },
    'node.no-source': { result: 'pass', at: '2026-07-01T12:34:56Z' },
    'node.truncate': { result: 'fail', at: '2026-07-01T08:05:00Z' },
    'node.checksum': { result: 'skipped', at: '2026-06-30T23:59:59Z' },
    'install.fail': { result: 'pass', at: '2026-06-30T10:00:00Z' },
  },
};

const BADGES = [
  ['node.missing', 'kind', '只能在 app 里测（见 rovu-desktop skill）'], // the kind wins over a case
  ['node.stale', 'kind', '需要人工'],
  ['node.no-source', 'ok', '可自动测试 · 上次通过 · 07-01 12:34'],
  ['node.truncate', 'bad', '可自动测试 · 上次未通过 · 07-01 08:05'],
  ['node.checksum', 'unknown', '可自动测试 · 上次跳过 · 06-30 23:59'],
  ['write.codex', 'unknown', '可自动测试 · 这一轮没跑'],
  ['node.no-ca', 'unknown', '可自动测试 · 这一轮没跑'],
];

test('with a bridge that answers: rows, numbers, notes, badges and the automated-test line', () =>
  open(
    {
      answers: {
        autotest_status: { ok: RECORD },
        faults_get: {
          ok: { on: true, faults: ['write.codex', 'install.fail', 'write.codex'], file: '/home/u/.rovu/faults.json', available: true },
        },
      },
    },
    async (t) => {
      assert.deepEqual(await panel(t), {
        where: '/home/u/.rovu/faults.json',
        master: true,
        off: false,
        autotest: '上一轮自动测试 2026-06-30 09:15 · 3 通过 / 1 未通过 · 共 5 项可自动测试',
        autotestBad: true,
        titles: TITLES,
        saved: '选中 2 个', // the duplicate is dropped
        warnings: [],
      });

      const rows = await t.eval(() =>
        [...document.querySelectorAll('#groups ul')].map((ul) =>
          [...ul.children].map((li) => [li.querySelector('.num').textContent, li.querySelector('.id').textContent]),
        ),
      );
      let n = 0;
      assert.deepEqual(rows, IDS.map((group) => group.map((id) => [`#${++n}`, id])));
      assert.deepEqual(rows[1][0], ['#10', 'write.codex']);

      for (const id of IDS.flat()) {
        const r = await row(t, id);
        assert.equal(r.checked, id === 'write.codex' || id === 'install.fail', id);
        assert.equal(r.disabled, false, id);
        assert.equal(r.implied, null, id);
        assert.equal(r.leaves, LEAVES.includes(id) ? LEAVES_NOTE : null, id);
      }
      for (const [id, cls, text] of BADGES) assert.deepEqual((await row(t, id)).badge, [cls, text], id);

      // a row's label and description, and the first description's fixed tail
      const first = await t.eval(() => {
        const li = document.querySelector('#groups li');
        return [li.querySelector('.name').textContent, li.querySelector('.desc').textContent];
      });
      assert.equal(first[0], '#1这台机器上没有 Node');
      assert.match(first[1], /connect\.sh/);
      assert.ok(
        first[1].endsWith(
          'armed 时会把 ~/.rovu/node 删掉重下，所以每次启动都是真的 24 MB —— 那正是要看的东西。' +
            '下面几个 node 开关都得和它一起打开，否则安装那步会提前返回，下载压根不发生。',
        ),
      );

      // faults_set is not among the answers: the save fails 120 ms after a row's switch flips
      await flip(t, 'write.bin');
      await t.tick(120);
      assert.equal((await panel(t)).saved, '保存失败：Command faults_set not found');

      // a later run without failures clears the warning colour
      await t.answer({ autotest_status: { ok: { ...RECORD, cases: { 'install.fail': { result: 'pass', at: '' } } } } });
      await t.page.click('#reload');
      await t.flush();
      let p = await panel(t);
      assert.deepEqual([p.autotest, p.autotestBad], ['上一轮自动测试 2026-06-30 09:15 · 1 通过 / 0 未通过 · 共 5 项可自动测试', false]);

      // no record, or a failing autotest_status: every badge asks for a run
      for (const answer of [{ ok: { missing: true } }, { err: 'Command autotest_status not found' }]) {
        await t.answer({ autotest_status: answer });
        await t.page.click('#reload');
        await t.flush();
        p = await panel(t);
        assert.equal(p.autotest, NEVER_RUN);
        for (const [id] of BADGES) assert.deepEqual((await row(t, id)).badge, ['unknown', '尚未跑过自动测试'], id);
        assert.equal(p.titles.length, 4);
      }
    },
  ));

const ANSWERING = (got) => ({
  answers: { autotest_status: { ok: { missing: true } }, faults_get: { ok: got }, faults_set: { ok: null } },
});

test('a switch that needs a fetch implies node.missing without storing it, and arms the selection', () =>
  open(ANSWERING({ on: false, faults: [], available: true }), async (t) => {
    assert.deepEqual([(await panel(t)).off, (await panel(t)).master], [true, false]);
    await flip(t, 'node.checksum');
    let p = await panel(t);
    assert.deepEqual([p.master, p.off], [true, false]);
    assert.deepEqual(await row(t, 'node.missing'), {
      checked: true,
      disabled: true,
      badge: ['unknown', '尚未跑过自动测试'],
      implied: IMPLIED,
      leaves: LEAVES_NOTE,
    });
    await t.tick(120);
    assert.deepEqual(await saves(t), [{ on: true, faults: ['node.checksum'] }]);
    assert.equal((await panel(t)).saved, '已启用 1 个 · 12:00:01 PM 保存');

    await flip(t, 'node.checksum');
    const missing = await row(t, 'node.missing');
    assert.deepEqual([missing.checked, missing.disabled, missing.implied], [false, false, null]);
    await t.tick(120);
    assert.deepEqual(await saves(t), [
      { on: true, faults: ['node.checksum'] },
      { on: true, faults: [] },
    ]);
  }));

test('node.missing chosen in its own right stays enabled, and its removal shows at the next render', () =>
  open(ANSWERING({ on: true, faults: [], available: true }), async (t) => {
    await flip(t, 'node.missing');
    await flip(t, 'node.truncate');
    let m = await row(t, 'node.missing');
    assert.deepEqual([m.checked, m.disabled, m.implied], [true, false, null]);
    await flip(t, 'node.missing');
    m = await row(t, 'node.missing');
    assert.deepEqual([m.checked, m.disabled, m.implied], [false, false, null]);
    await flip(t, 'node.vanishes');
    m = await row(t, 'node.missing');
    assert.deepEqual([m.checked, m.disabled, m.implied], [true, true, IMPLIED]);
    await t.tick(120);
    // four flips in a row, one save
    assert.deepEqual(await saves(t), [{ on: true, faults: ['node.truncate', 'node.vanishes'] }]);
  }));

test('flips within 120 ms make one save; "全部关闭" disarms and keeps the selection', () =>
  open(ANSWERING({ on: true, faults: ['signin.fail', 'browser.fail'], available: true }), async (t) => {
    await flip(t, 'write.codex');
    await t.tick(60);
    await flip(t, 'write.claude');
    await t.tick(60);
    await flip(t, 'install.fail');
    await t.tick(119);
    assert.deepEqual(await saves(t), []);
    await t.tick(1);
    const five = ['signin.fail', 'browser.fail', 'write.codex', 'write.claude', 'install.fail'];
    assert.deepEqual(await saves(t), [{ on: true, faults: five }]);
    assert.equal((await panel(t)).saved, '已启用 5 个 · 12:00:01 PM 保存');

    await t.page.click('#none');
    let p = await panel(t);
    assert.deepEqual([p.master, p.off], [false, true]);
    await t.tick(120);
    assert.deepEqual((await saves(t)).at(-1), { on: false, faults: five });
    p = await panel(t);
    assert.equal(p.saved, '选中 5 个，全部未启用');
    // disarmed lists are drawn faded; the chosen switches stay checked
    const look = await t.eval(() => [
      getComputedStyle(document.querySelector('#groups ul')).opacity,
      getComputedStyle(document.querySelector('input[id="sw-write.bin"]')).opacity,
      document.querySelector('input[id="sw-write.codex"]').checked,
    ]);
    assert.deepEqual(look, ['0.55', '0.45', true]);

    // the master switch arms it again with the same selection
    await t.page.click('#master');
    await t.tick(120);
    assert.deepEqual((await saves(t)).at(-1), { on: true, faults: five });
  }));

test('a build without the feature is warned about once per load', () =>
  open(ANSWERING({ on: false, faults: ['node.checksum'] }), async (t) => {
    assert.deepEqual((await panel(t)).warnings, [NOT_IN_APP]);
    // the warning follows the lists
    assert.equal(await t.eval(() => document.querySelector('p.warn').previousElementSibling !== null), true);
    assert.equal(
      await t.eval(() => !!(document.getElementById('groups').compareDocumentPosition(document.querySelector('p.warn')) & 4)),
      true,
    );
    await t.page.click('#reload');
    await t.flush();
    assert.deepEqual((await panel(t)).warnings, [NOT_IN_APP, NOT_IN_APP]);
    // the selection read back shows node.missing implied, not chosen
    const m = await row(t, 'node.missing');
    assert.deepEqual([m.checked, m.disabled, m.implied], [true, true, IMPLIED]);
    assert.equal((await panel(t)).saved, '选中 1 个');
  }));
