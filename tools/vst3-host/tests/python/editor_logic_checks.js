// The panel's own rules in the browser: value texts, a drag as one gesture,
// and what the connection line says. Results go to window.__checks.

(async function () {
  const {
    Gesture, connection_text, from_unit, journal_text, panel_scale, short_label, to_unit, value_text,
  } = window.norb44_panel;

  const checks = [];
  const check = (ok, what) => checks.push([!!ok, what]);
  const row = (kind, unit, min, max, steps = 0) => ({kind, unit, min, max, steps, key: 'k', name: 'K'});

  // A range row reads as the module writes the value for the row's unit:
  // [unit, value, the module's own text, what the panel shows]. A unit the
  // module writes as a bare number gets the unit after it; a note its name.
  const module_texts = [
    ['Hz', 2400, '2.4 kHz', '2.4 kHz'],
    ['Hz', 20000, '20 kHz', '20 kHz'],
    ['Hz', 440, '440 Hz', '440 Hz'],
    ['Hz', 261.63, '261.6 Hz', '261.6 Hz'],
    ['s', 0.01, '10 ms', '10 ms'],
    ['s', 0.0025, '2.5 ms', '2.5 ms'],
    ['s', 0, '0 ms', '0 ms'],
    ['s', 2.5, '2.5 s', '2.5 s'],
    ['s', 1.234, '1.23 s', '1.23 s'],
    ['dB', 6, '+6 dB', '+6 dB'],
    ['dB', -3.5, '-3.5 dB', '-3.5 dB'],
    ['dB', 0, '0 dB', '0 dB'],
    ['', 0.4, '0.400', '0.400'],
    ['', 1, '1', '1'],
    ['st', 2, '2', '2 st'],
    ['ct', -6, '-6', '-6 ct'],
    ['oct', 0.5, '0.500', '0.500 oct'],
    ['note', 60, '60', 'C4'],
  ];
  for (const [unit, v, module_text, want] of module_texts) {
    const got = value_text(row('continuous', unit, -1e6, 1e6), v);
    const plain = got === module_text || got === module_text + ' ' + unit || unit === 'note';
    check(got === want && plain, 'value text of ' + v + ' ' + unit + ': ' + got + ' (the module: ' + module_text + ')');
  }

  // A list or switch reads as the module's texts when the row brings them,
  // by position from the row's first value.
  const listed = (kind, min, max, texts) => Object.assign(row(kind, 'positions', min, max, max - min), {texts});
  const lists = [
    [listed('choice', 0, 2, ['Saw', 'Pulse', 'Noise']), 1, 'Pulse'],
    [listed('choice', 0, 2, ['Saw', 'Pulse', 'Noise']), 2.4, 'Noise'],
    [listed('choice', -1, 1, ['Down', 'Off', 'Up']), -1, 'Down'],
    [listed('toggle', 0, 1, ['Off', 'On']), 1, 'On'],
    [listed('toggle', 0, 1, ['Off', 'On']), 0.2, 'Off'],
    [Object.assign(listed('choice', 0, 2, ['Stop', 'Sync', 'Run']), {key: 'mode'}), 2, 'Run'],
    // Without texts, or short of one for the value, the panel's own text.
    [listed('choice', 0, 2, ['Saw']), 2, '3 / 3'],
    [row('choice', 'positions', 0, 6, 6), 6, '7 / 7'],
    [row('toggle', 'positions', 0, 1), 1, 'On'],
    [Object.assign(row('choice', 'positions', 0, 2, 2), {key: 'mode'}), 2, 'SPLIT'],
  ];
  for (const [r, v, want] of lists) {
    const got = value_text(r, v);
    check(got === want, 'list text of ' + v + ' in ' + JSON.stringify(r.texts) + ': ' + got + ' (want ' + want + ')');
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
    'Part A Resonance: 0.200 → 0.500', 'a journal line names the parameter and both values');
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
