// The panel's own rules in the browser: value texts, a drag as one gesture,
// and what the connection line says. Results go to window.__checks.

(async function () {
  const {
    Gesture, connection_text, from_unit, journal_text, panel_scale, short_label, to_unit, value_text,
  } = window.norb44_panel;

  const checks = [];
  const check = (ok, what) => checks.push([!!ok, what]);
  const row = (kind, unit, min, max, steps = 0) => ({kind, unit, min, max, steps, key: 'k', name: 'K'});

  const texts = [
    [row('continuous', 'Hz', 20, 20000), 2400, '2.4 kHz'],
    [row('continuous', 'Hz', 20, 20000), 440, '440 Hz'],
    [row('continuous', 's', 0.001, 10), 0.01, '10 ms'],
    [row('continuous', 's', 0.001, 10), 2.5, '2.5 s'],
    [row('continuous', 'st', -24, 24), 7, '+7 st'],
    [row('continuous', 'ct', -50, 50), -6, '-6 ct'],
    [row('continuous', 'note', 0, 127), 60, 'C4'],
    [row('continuous', '', 0, 1), 0.8, '0.8'],
    [row('continuous', 'dB', -12, 12), 0, '0 dB'],
    [row('toggle', 'positions', 0, 1), 1, 'On'],
    [row('choice', 'positions', 0, 6, 6), 6, '7 / 7'],
    [Object.assign(row('choice', 'positions', 0, 2, 2), {key: 'mode'}), 2, 'SPLIT'],
  ];
  for (const [r, v, want] of texts) {
    const got = value_text(r, v);
    check(got === want, 'value text of ' + v + ' ' + r.unit + ': ' + got + ' (want ' + want + ')');
  }

  const cutoff = row('continuous', 'Hz', 20, 20000);
  check(Math.abs(from_unit(cutoff, to_unit(cutoff, 2400)) - 2400) < 1e-6, 'a knob position gives back its value');
  check(Math.abs(from_unit(cutoff, 0.5) - Math.sqrt(20 * 20000)) < 1e-6, 'a frequency knob moves in octaves');
  check(from_unit(row('choice', 'positions', 0, 6, 6), 0.49) === 3, 'a list moves in whole positions');
  check(panel_scale([1984, 1174], 1984, 1174) === 1, 'the panel fills the editor at its own size');
  check(panel_scale([1984, 1174], 2480, 1761) === 1.25, 'a larger window zooms the panel whole');
  check(panel_scale([1984, 1174], 1024, 640) === 0.85, 'the smallest window keeps the labels readable');

  const named = (name) => ({name});
  for (const [name, section, want] of [
    ['Part A OSC1 Wave', 'OSC 1', 'Wave'], ['Part B Filter ENV Attack', 'Filter ENV', 'Attack'],
    ['Part A Send Delay', 'Sends', 'Delay'], ['Part A A Pattern On', 'Pattern', 'On'],
    ['Part A OSC1 Level', 'Mixer', 'OSC1 Level'], ['Master Filter Cutoff', 'Master Filter', 'Cutoff'],
    ['Voices Glide Time', 'Voices', 'Glide Time'], ['Split Point', 'Console', 'Split Point'],
  ]) {
    const got = short_label(named(name), section);
    check(got === want, 'label of ' + name + ' under ' + section + ': ' + got);
  }

  const rows = new Map([['a_f_res', {key: 'a_f_res', name: 'Part A Resonance', kind: 'continuous', unit: ''}]]);
  check(journal_text({type: 'param.set', payload: {key: 'a_f_res', prev: 0.2, value: 0.5}}, rows) ===
    'Part A Resonance: 0.2 → 0.5', 'a journal line names the parameter and both values');
  check(journal_text({type: 'param.set#undo', payload: {}}, rows) === 'Undo', 'an undo reads as Undo');

  // A drag: begin once, the newest moves, end after the last move's answer.
  const sent = [];
  let release = null;
  const send = (method, params) => {
    sent.push(method + (params.value !== undefined ? ' ' + params.value : ''));
    if (method === 'plugin.param-set' && release === null) return new Promise((r) => { release = r; });
    return Promise.resolve({});
  };
  const g = new Gesture(send, 'k');
  g.move(1); g.move(2); g.move(3);
  const ended = g.end();
  g.move(4);
  await new Promise((r) => setTimeout(r, 0));
  check(!sent.includes('plugin.param-end'), 'the end waits for the last move to be answered');
  release({});
  await ended;
  check(JSON.stringify(sent) === JSON.stringify(['plugin.param-begin', 'plugin.param-set 3',
    'plugin.param-end']), 'a drag is begin, the newest moves, end: ' + sent.join(', '));

  check(connection_text({available: true, open: false, ever_open: false}) === 'Connecting to the plug-in…',
    'first connect');
  check(connection_text({available: true, open: false, ever_open: true}).includes('reconnecting'),
    'a lost connection is retried');
  check(connection_text({available: false}).startsWith('No control socket'), 'outside the plug-in window');

  window.__checks = checks;
})();
