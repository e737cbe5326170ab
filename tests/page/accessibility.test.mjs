// What assistive technology is told by the pages: the accessibility tree chromium builds for
// them at the moments that matter, read through playwright's aria snapshot and, where a value
// is needed that the snapshot leaves out, through chromium's own accessibility inspector.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRig, withPage } from './harness.mjs';

const ROAD = ['node_status', 'install_node', 'start_connect'];
let rig;
before(async () => {
  rig = await startRig();
});
after(() => rig?.stop());

const tree = (t) => t.page.locator('body').ariaSnapshot();

// Chromium's view of one element: its role, name, description, value and range, or null when
// the element is left out of the tree.
async function axOf(t, selector) {
  const cdp = await t.context.newCDPSession(t.page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
    const node = nodes[0];
    if (node.ignored) return null;
    const prop = (name) => node.properties?.find((p) => p.name === name)?.value.value;
    return {
      role: node.role.value,
      name: node.name?.value ?? '',
      description: node.description?.value ?? '',
      // a float in the inspector (51.400001525878906); the page writes one decimal
      now: node.value === undefined ? null : Math.round(node.value.value * 10) / 10,
      min: prop('valuemin') ?? null,
      max: prop('valuemax') ?? null,
    };
  } finally {
    await cdp.detach();
  }
}

const activeId = (t) => t.eval(() => document.activeElement?.id ?? null);

test('the waiting room: the status is a polite live region and the bar a progressbar only while it shows', () =>
  withPage(rig, 'index.html', { manual: ROAD }, async (t) => {
    // Checking: the status line alone; the mark and the hidden bar say nothing.
    assert.equal(await tree(t), '- status: Checking this machine…');
    assert.equal(await axOf(t, '#bar'), null);
    assert.equal(await axOf(t, '#mark'), null);
    assert.equal(await t.eval(() => getComputedStyle(document.getElementById('why')).display), 'block');

    await t.settle('node_status', { ok: { have: false, tried: '', into: '/home/u/.rovu/node' } });
    await t.emit({ stage: 'downloading', done: 12345678, total: 24000000, note: '' });
    assert.equal(await tree(t), '- status: Setting up the Rovu runtime\n- progressbar "Setting up the Rovu runtime"');
    assert.deepEqual(await axOf(t, '#bar'), {
      role: 'progressbar',
      name: 'Setting up the Rovu runtime',
      description: '',
      now: 51.4,
      min: 0,
      max: 100,
    });
    // chromium's inspector reports no value text for any range; the attribute is what AT reads
    assert.equal(await t.eval(() => document.getElementById('bar').getAttribute('aria-valuetext')), '51.4%');
    assert.equal(await axOf(t, '#mark'), null);

    // Back to words without a measure: the bar leaves the tree and forgets its value.
    await t.emit({ stage: 'unpacking', done: 0, total: 0, note: '' });
    await t.tick(450);
    assert.equal(await tree(t), '- status: Almost ready…');
    assert.equal(await axOf(t, '#bar'), null);
    assert.deepEqual(
      await t.eval(() => ['aria-valuenow', 'aria-valuetext'].map((a) => document.getElementById('bar').hasAttribute(a))),
      [false, false],
    );
  }));

test('the failure screen announces its title, puts focus on "Try again", and Enter retries', () =>
  withPage(rig, 'index.html', { manual: ROAD }, async (t) => {
    await t.settle('node_status', { ok: { have: false, tried: '', into: '/home/u/.rovu/node' } });
    await t.settle('install_node', { err: 'no source for the Node runtime: every source refused' });
    assert.equal(
      await tree(t),
      [
        // the icon says nothing, so the alert reads as the title alone
        "- alert: Couldn't initialise the Rovu runtime",
        '- paragraph: None of the sources answered. A proxy, or a Wi-Fi that still wants you to sign in, will do this too.',
        '- group: › What the app reported',
        '- button "Try again"',
      ].join('\n'),
    );
    assert.equal(await activeId(t), 'again');
    // The fold-out stays a native disclosure: its summary opens it from the keyboard too.
    await t.page.focus('#err summary');
    await t.page.keyboard.press('Enter');
    assert.equal(await t.eval(() => document.querySelector('#err details').open), true);
    await t.page.focus('#again');

    await t.page.keyboard.press('Enter');
    assert.equal(await t.text('#again'), 'Trying…');
    await t.tick(120);
    await t.pending('node_status');
    assert.deepEqual(await t.calls(), ['node_status', 'install_node', 'node_status']);

    // A second failure takes focus again, on the new screen's button.
    await t.settle('node_status', { error: 'boom' });
    assert.equal(await activeId(t), 'again');
    assert.match(await tree(t), /^- alert: Rovu could not start\n/);
  }));

test('every switch of the test-mode panel is named by its row title and described by the rest', () =>
  withPage(
    rig,
    'testmode.html',
    { answers: { faults_get: { ok: { on: true, faults: ['node.checksum'], file: '/home/u/.rovu/faults.json', available: true } } } },
    async (t) => {
      assert.deepEqual(await axOf(t, '#master'), {
        role: 'checkbox',
        name: '故障已启用',
        description: '关掉它可以保留已选的项，但全部不生效。',
        now: null,
        min: null,
        max: null,
      });
      const rows = await t.eval(() =>
        [...document.querySelectorAll('#groups li')].map((li) => ({
          id: li.dataset.id,
          // the number and the title are separate boxes, read with a space between them
          title: [...li.querySelector('.name').childNodes].map((n) => n.textContent).join(' '),
          rest: [...li.querySelector('label').children].slice(1).map((e) => e.textContent).join(' '),
        })),
      );
      assert.equal(rows.length, 24);
      for (const row of rows) {
        const ax = await axOf(t, `input.sw[id="sw-${row.id}"]`);
        assert.equal(ax.role, 'checkbox', row.id);
        assert.equal(ax.name, row.title, row.id);
        assert.equal(ax.description, row.rest, row.id);
      }
      // The implied switch is re-rendered after a flip and keeps its name and its note.
      const implied = await axOf(t, 'input.sw[id="sw-node.missing"]');
      assert.equal(implied.name, '#1 这台机器上没有 Node');
      assert.match(implied.description, /由上面某个开关自动带上/);
    },
  ));
