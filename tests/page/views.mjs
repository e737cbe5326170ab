// Readings of the waiting room taken in one round trip, so assertions compare whole states.

export function view(t) {
  return t.eval(() => {
    const $ = (s) => document.querySelector(s);
    const shown = (s) => getComputedStyle($(s)).display !== 'none';
    return {
      why: $('#why').textContent,
      busy: document.body.classList.contains('busy'),
      failed: document.body.classList.contains('failed'),
      idle: $('#mark').classList.contains('idle'),
      p: $('#mark').style.getPropertyValue('--p'),
      // the style attribute drops a trailing ".0", so this one is a number
      width: parseFloat($('#fill').style.width),
      barVisible: shown('.bar') && getComputedStyle($('.bar')).visibility === 'visible',
      notice: shown('#testmode'),
      errShown: shown('#err'),
    };
  });
}

export function failureScreen(t) {
  return t.eval(() => {
    const err = document.getElementById('err');
    const q = (s) => err.querySelector(s);
    const hidden = (s) => getComputedStyle(document.querySelector(s)).display === 'none';
    const button = (b) => b && { text: b.textContent, disabled: b.disabled };
    return {
      failed: document.body.classList.contains('failed'),
      shown: getComputedStyle(err).display === 'block',
      waitingHidden: hidden('#mark') && hidden('#why') && hidden('.bar'),
      icon: q('.head svg')?.dataset.icon ?? null,
      title: q('.head b')?.textContent ?? null,
      // direct paragraphs: advice, test-mode paragraph, hint, log line, restore note
      paras: [...err.children].filter((e) => e.tagName === 'P').map((p) => p.textContent),
      summary: q('details.more > summary')?.textContent ?? null,
      open: q('details.more')?.open ?? null,
      detail: q('details.more .detail')?.textContent ?? null,
      log: q('code')?.textContent ?? null,
      buttons: [...err.querySelectorAll('.acts button')].map((b) => b.id),
      again: button(q('#again')),
      againIcon: q('#again svg')?.dataset.icon ?? null,
      restore: button(q('#restore')),
      note: q('#restorenote')?.textContent ?? null,
      bold: [...err.querySelectorAll('b')].map((b) => b.textContent),
      elements: [...err.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()),
    };
  });
}
