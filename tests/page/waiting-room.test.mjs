// The waiting room's boot sequence: the roads through node_status, install_node and
// start_connect, live progress, held stage words, and how it looks in each scheme.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRig, withPage } from './harness.mjs';
import { view, failureScreen } from './views.mjs';

const ROAD = ['node_status', 'install_node', 'start_connect'];
let rig;
before(async () => {
  rig = await startRig();
});
after(() => rig?.stop());

const open = (opts, body) => withPage(rig, 'index.html', { manual: ROAD, ...opts }, body);
const handshake = () => ({ url: rig.base + 'cli/?token=t0k', port: 4123, token: 't0k', pid: 4242, cli: '1.0.0' });

// What the status line said since the script started (the markup's own "Starting…" may or may
// not have been seen before the script replaced it).
const said = (t) => t.said.filter((text, i) => !(i === 0 && text === 'Starting…'));

async function handsOver(t) {
  const entries = await t.eval(() => history.length);
  await t.settle('start_connect', { ok: handshake() });
  await t.page.waitForURL(rig.base + 'cli/?token=t0k');
  assert.equal(t.said.at(-1), 'Opening…');
  assert.equal(await t.text('#cli'), 'the CLI page');
  // replaced, not pushed: Back must not lead into the waiting room again
  assert.equal(await t.eval(() => history.length), entries);
}

test('the markup is the waiting room before any script runs', () =>
  open({}, async (t) => {
    const m = await t.eval(async () => {
      const src = await (await fetch('index.html')).text();
      const doc = new DOMParser().parseFromString(src, 'text/html');
      const wrap = doc.querySelector('body > .wrap');
      const svgs = [...doc.querySelectorAll('#mark > svg')];
      return {
        doctype: doc.doctype?.name,
        charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
        title: doc.title,
        children: [...wrap.children].map((e) => [e.tagName.toLowerCase(), e.id, e.className]),
        fill: [doc.getElementById('fill').tagName.toLowerCase(), doc.getElementById('fill').parentElement.className],
        why: doc.getElementById('why').textContent,
        notice: [doc.getElementById('testmode').hasAttribute('hidden'), doc.getElementById('testmode').textContent],
        err: doc.getElementById('err').innerHTML,
        svgs: svgs.map((s) => [s.getAttribute('class'), s.getAttribute('viewBox'), s.getAttribute('aria-hidden'), s.children.length, s.firstElementChild.tagName]),
        same: svgs[0].innerHTML === svgs[1].innerHTML,
        script: [...doc.scripts].map((s) => [s.type, s.getAttribute('src')]),
      };
    });
    assert.deepEqual(m, {
      doctype: 'html',
      charset: 'utf-8',
      title: 'Rovu',
      children: [
        ['div', 'mark', 'mk idle'],
        ['p', 'why', 'say'],
        ['div', 'bar', 'bar'],
        ['p', 'testmode', 'test'],
        ['div', 'err', 'err'],
      ],
      fill: ['i', 'bar'],
      why: 'Starting…',
      notice: [true, '测试模式：正在假装这台机器没有 Node。'],
      err: '',
      svgs: [
        ['dim', '-7.10 -2.30 64 64', 'true', 1, 'path'],
        ['lit', '-7.10 -2.30 64 64', 'true', 1, 'path'],
      ],
      same: true,
      script: [['module', './boot.js']],
    });
  }));

test('a machine with a runtime goes straight to the CLI without installing', () =>
  open({}, async (t) => {
    assert.deepEqual(await view(t), {
      why: 'Checking this machine…',
      busy: false,
      failed: false,
      idle: true,
      p: '0%',
      width: NaN,
      barVisible: false,
      notice: false,
      errShown: false,
    });
    await t.settle('node_status', { ok: { have: true, where: 'on your PATH', path: '/usr/bin/node' } });
    assert.equal((await view(t)).why, 'Starting Rovu…');
    assert.deepEqual(await t.calls(), ['node_status', 'start_connect']);
    assert.deepEqual(await t.listens(), []);
    // the commands take no arguments
    for (const name of ['node_status', 'start_connect']) assert.deepEqual(await t.callArgs(name), [null]);
    await handsOver(t);
    assert.deepEqual(said(t), ['Checking this machine…', 'Starting Rovu…', 'Opening…']);
  }));

test('a machine without a runtime installs one with live progress, then starts the CLI', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: false, tried: '', into: '/home/u/.rovu/node' } });
    assert.deepEqual(await t.listens(), ['node-install']);
    assert.deepEqual(await t.calls(), ['node_status', 'install_node']);
    let v = await view(t);
    assert.equal(v.why, 'Setting up the Rovu runtime — this happens once');
    assert.equal(v.idle, true);

    await t.emit({ stage: 'finding', done: 0, total: 0, note: '' });
    v = await view(t);
    assert.deepEqual([v.why, v.idle, v.busy], ['Setting up the Rovu runtime', true, false]);

    await t.emit({ stage: 'downloading', done: 6000000, total: 24000000, note: '' });
    v = await view(t);
    assert.deepEqual([v.why, v.idle, v.busy, v.barVisible, v.p, v.width], [
      'Setting up the Rovu runtime',
      false,
      true,
      true,
      '25.0%',
      25,
    ]);

    await t.emit({ stage: 'downloading', done: 24000000, total: 24000000 });
    await t.emit({ stage: 'checking' });
    // shown 450 ms after "finding" was; until then the full bar stays
    assert.equal((await view(t)).p, '100.0%');
    await t.tick(450);
    v = await view(t);
    assert.deepEqual([v.why, v.idle, v.busy, v.barVisible, v.p], ['Almost ready…', true, false, false, '0%']);
    // the bar's filling is left where it was; it is hidden, not reset
    assert.equal(v.width, 100);

    await t.emit({ stage: 'unpacking' });
    await t.emit({ stage: 'done' });
    await t.settle('install_node', { ok: '/home/u/.rovu/node/bin/node' });
    // the install's end is not held back by the words still waiting
    assert.equal((await view(t)).why, 'Starting Rovu…');
    assert.deepEqual(await t.calls(), ['node_status', 'install_node', 'start_connect']);
    // words that come due later still take the status line
    await t.tick(450);
    assert.equal((await view(t)).why, 'Almost ready…');
    await t.tick(450);
    assert.equal((await view(t)).why, 'Ready');
    await handsOver(t);
    assert.deepEqual(said(t), [
      'Checking this machine…',
      'Setting up the Rovu runtime — this happens once',
      'Setting up the Rovu runtime',
      'Almost ready…',
      'Starting Rovu…',
      'Almost ready…',
      'Ready',
      'Opening…',
    ]);
  }));

for (const listen of ['refuse', 'none']) {
  test(`without live progress (subscription ${listen === 'refuse' ? 'refused' : 'missing'}) the install still runs`, () =>
    open({ listen }, async (t) => {
      await t.settle('node_status', { ok: { have: false } });
      assert.deepEqual(await t.listens(), listen === 'refuse' ? ['node-install'] : []);
      const v = await view(t);
      assert.deepEqual([v.why, v.idle, v.busy, v.barVisible], ['Setting up the Rovu runtime…', true, false, false]);
      assert.deepEqual(await t.calls(), ['node_status', 'install_node']);
      await t.settle('install_node', { ok: '/x/node' });
      assert.equal((await view(t)).why, 'Starting Rovu…');
      await handsOver(t);
      assert.deepEqual(said(t), [
        'Checking this machine…',
        // without a listen to wait for, the first words are replaced in the same turn
        ...(listen === 'refuse' ? ['Setting up the Rovu runtime — this happens once'] : []),
        'Setting up the Rovu runtime…',
        'Starting Rovu…',
        'Opening…',
      ]);
    }));
}

test('the download share is computed, rounded and written to the mark and the bar', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: false } });
    const cases = [
      [{ done: 12345678, total: 24000000 }, '51.4%'],
      [{ done: 5, total: 0 }, '0.0%'],
      [{ done: 30000000, total: 24000000 }, '100.0%'],
      [{ done: 1, total: 3 }, '33.3%'],
      [{ done: 2, total: 3 }, '66.7%'],
      [{}, '0.0%'], // members missing count as 0
      [{ done: 7 }, '0.0%'],
    ];
    for (const [payload, share] of cases) {
      await t.emit({ stage: 'downloading', ...payload });
      const v = await view(t);
      assert.deepEqual([v.p, v.width], [share, parseFloat(share)], JSON.stringify(payload));
    }

    // What the styles make of it once the easing has run its course.
    await t.emit({ stage: 'downloading', done: 12345678, total: 24000000 });
    const drawn = await t.eval(() => {
      for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
      const lit = document.querySelector('.mk .lit');
      const s = getComputedStyle(lit);
      return {
        bar: getComputedStyle(document.querySelector('.bar')).width,
        fill: document.getElementById('fill').getBoundingClientRect().width,
        clip: s.clipPath,
        mask: s.maskImage,
        animation: s.animationName,
      };
    });
    assert.equal(drawn.bar, '190px');
    assert.ok(Math.abs(drawn.fill - 190 * 0.514) < 0.01, `filling is ${drawn.fill}px wide`);
    assert.match(drawn.clip, /^inset\(/);
    assert.equal(drawn.mask, 'none');
    assert.equal(drawn.animation, 'none');
  }));

test('stage words are held 450 ms apart and the last unknown one reads "Working…"', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: false } });
    const burst = [
      [0, { stage: 'finding' }],
      [20, { stage: 'checking' }],
      [20, { stage: 'unpacking' }],
      [20, { stage: 'done' }],
      [40, { stage: 'verifying' }],
    ];
    for (const [gap, payload] of burst) {
      await t.tick(gap);
      await t.emit(payload);
    }
    // 100 ms have passed since "finding" was shown; the rest come due at 450, 900, 1350, 1800
    const expected = [
      [349, 'Setting up the Rovu runtime'],
      [1, 'Almost ready…'], // 450
      [899, 'Almost ready…'], // 450 checking, 900 unpacking: the same words
      [1, 'Ready'], // 1350
      [449, 'Ready'],
      [1, 'Working…'], // 1800
    ];
    for (const [step, why] of expected) {
      await t.tick(step);
      assert.equal((await view(t)).why, why);
    }
  }));

test('holds count from the last held words, never from progress, and never delay progress', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: false } });
    await t.emit({ stage: 'finding' });
    await t.tick(300);
    await t.emit({ stage: 'downloading', done: 1, total: 4 });
    await t.tick(10);
    await t.emit({ stage: 'checking' });
    await t.emit({ stage: 'downloading', done: 2, total: 4 });
    // progress goes through while "checking" waits
    let v = await view(t);
    assert.deepEqual([v.why, v.busy, v.p], ['Setting up the Rovu runtime', true, '50.0%']);
    await t.tick(139); // 449 ms after "finding"
    assert.equal((await view(t)).why, 'Setting up the Rovu runtime');
    await t.tick(1); // 450 ms after "finding", 140 ms after the last progress
    v = await view(t);
    assert.deepEqual([v.why, v.busy, v.idle], ['Almost ready…', false, true]);
  }));

test('events that are not a known stage are held words reading "Working…"', () =>
  open({}, async (t) => {
    await t.settle('node_status', { ok: { have: false } });
    // a payload-less event, a name that exists on every object, a payload that is not an object
    for (const payload of [undefined, { stage: 'constructor' }, 'downloading', null]) {
      await t.eval(() => {
        document.getElementById('why').textContent = '-';
      });
      await t.emit(payload);
      await t.tick(450);
      assert.equal((await view(t)).why, 'Working…', `payload ${JSON.stringify(payload)}`);
    }
  }));

test('with test mode pretending, the notice shows and the failure screen offers to restore sources', () =>
  open({ manual: [...ROAD, 'restore_sources'] }, async (t) => {
    await t.settle('node_status', { ok: { have: true, pretending: true } });
    assert.equal((await view(t)).notice, true);
    assert.equal(await t.text('#testmode'), '测试模式：正在假装这台机器没有 Node。');
    await t.settle('start_connect', { err: 'a run is already open in this window' });
    let s = await failureScreen(t);
    assert.deepEqual(s.paras, [
      '测试模式开着。这很可能就是原因 —— 菜单 Rovu → 测试模式… 里关掉，再试一次。',
      '这次运行写了日志：~/.rovu/logs/',
      '「恢复来源」只关掉会让取运行时失败的那几个开关，其它开关不动。',
    ]);
    assert.deepEqual(s.buttons, ['restore', 'again']);
    assert.equal(await t.eval(() => document.querySelector('#err > p > b').textContent), '测试模式开着。');

    await t.page.click('#restore');
    assert.equal((await failureScreen(t)).restore.disabled, true);
    await t.settle('restore_sources', { err: 'Command restore_sources not found' });
    s = await failureScreen(t);
    assert.deepEqual(s.restore, { text: '恢复来源', disabled: false });
    assert.equal(s.note, '没能恢复：Command restore_sources not found');

    await t.page.click('#restore');
    await t.settle('restore_sources', { ok: null });
    s = await failureScreen(t);
    assert.deepEqual(s.restore, { text: '已恢复', disabled: true });
    assert.equal(s.note, '来源已恢复 —— 再点一次 Try again 就能继续。');
  }));

const COLOURS = {
  light: { paper: 'rgb(250, 249, 247)', ink: 'rgb(28, 27, 26)', muted: 'rgb(109, 106, 102)', line: 'rgb(231, 228, 223)' },
  dark: { paper: 'rgb(20, 19, 18)', ink: 'rgb(240, 238, 235)', muted: 'rgb(155, 151, 146)', line: 'rgb(44, 42, 39)' },
};
const ACCENT = 'rgb(247, 105, 24)';

for (const scheme of ['light', 'dark']) {
  test(`the ${scheme} scheme takes the CLI page's colours`, () =>
    open({ colorScheme: scheme }, async (t) => {
      await t.settle('node_status', { ok: { have: false } });
      await t.emit({ stage: 'downloading', done: 1, total: 2 });
      const c = await t.eval(() => {
        const cs = (s) => getComputedStyle(document.querySelector(s));
        return {
          paper: cs('body').backgroundColor,
          ink: cs('body').color,
          muted: cs('#why').color,
          line: cs('.bar').backgroundColor,
          dim: cs('.mk .dim').fill,
          lit: cs('.mk .lit').fill,
          fill: cs('#fill').backgroundColor,
          notice: cs('#testmode').color,
          scheme: cs('html').colorScheme,
        };
      });
      const k = COLOURS[scheme];
      assert.deepEqual(c, {
        paper: k.paper,
        ink: k.ink,
        muted: k.muted,
        line: k.line,
        dim: k.line,
        lit: ACCENT,
        fill: ACCENT,
        notice: ACCENT,
        scheme: 'light dark',
      });
    }));
}

for (const reducedMotion of ['no-preference', 'reduce']) {
  test(`motion with reduced motion ${reducedMotion}`, () =>
    open({ reducedMotion }, async (t) => {
      const still = reducedMotion === 'reduce';
      const lit = () =>
        t.eval(() => {
          const s = getComputedStyle(document.querySelector('.mk .lit'));
          return {
            animation: s.animationName,
            mask: s.maskImage !== 'none' || s.webkitMaskImage !== 'none',
            clip: s.clipPath,
            easing: s.transitionDuration,
            bar: getComputedStyle(document.getElementById('fill')).transitionDuration,
          };
        });
      // waiting: shimmering, or fully lit and still
      assert.deepEqual(await lit(), {
        animation: still ? 'none' : 'shimmer',
        mask: !still,
        clip: 'none',
        easing: still ? '0s' : '0.35s',
        bar: '0.35s',
      });
      if (!still) {
        const shimmer = await t.eval(() => {
          const s = getComputedStyle(document.querySelector('.mk .lit'));
          return [s.animationDuration, s.animationIterationCount, s.animationTimingFunction, s.maskSize];
        });
        assert.deepEqual(shimmer, ['2.6s', 'infinite', 'ease-in-out', '280% 100%']);
      }
      // downloading: the clip follows the share, eased or at once
      await t.settle('node_status', { ok: { have: false } });
      await t.emit({ stage: 'downloading', done: 1, total: 2 });
      const l = await lit();
      assert.equal(l.animation, 'none');
      assert.equal(l.mask, false);
      assert.match(l.clip, /^inset\(/);
      assert.equal(l.easing, still ? '0s' : '0.35s');
    }));
}
