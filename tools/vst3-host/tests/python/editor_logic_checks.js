// The panel's own rules in the browser: value texts, a drag as one gesture,
// and what the connection line says. Results go to window.__checks.

(async function () {
  const {
    Gesture, chosen_instance, connection_text, from_unit, journal_text, panel_scale, patch_changes, patch_params,
    preset_edited, preset_step, preset_title, short_label, to_unit, value_text,
  } = window.norb44_panel;

  const checks = [];
  const check = (ok, what) => checks.push([!!ok, what]);
  const row = (kind, unit, min, max, steps = 0) => ({kind, unit, min, max, steps, key: 'k', name: 'K'});

  // A range row reads exactly as the module writes the value for the row's
  // unit: [unit, value, the module's own text]. A unit the module has no
  // texts for is a bare number, as the module writes it; a tie in the last
  // place goes to the even digit, as the module's number writer takes it.
  const module_texts = [
    ['Hz', 2400, '2.4 kHz'],
    ['Hz', 20000, '20 kHz'],
    ['Hz', 440, '440 Hz'],
    ['Hz', 261.63, '261.6 Hz'],
    ['s', 0.01, '10 ms'],
    ['s', 0.0025, '2.5 ms'],
    ['s', 0, '0 ms'],
    ['s', 2.5, '2.5 s'],
    ['s', 1.234, '1.23 s'],
    ['s', 0.99996, '1000 ms'],
    ['ms', 1500, '1.5 s'],
    ['ms', 12.25, '12.2 ms'],
    ['dB', 6, '+6 dB'],
    ['dB', -3.5, '-3.5 dB'],
    ['dB', 0, '0 dB'],
    ['dB', -0.04, '-0 dB'],
    ['BPM', 120, '120 BPM'],
    ['quarter notes per minute', 97.25, '97.2 BPM'],
    ['cents', 5, '+5 ct'],
    ['semitones', -7.125, '-7.12 st'],
    ['0 to 1', 0.255, '25.5%'],
    ['', 0.4, '0.400'],
    ['', 1, '1'],
    ['', 0.0625, '0.062'],
    ['', 0.1875, '0.188'],
    ['', -0.0625, '-0.062'],
    ['', 1e9, '1000000000.000'],
    ['st', 2, '2'],
    ['ct', -6, '-6'],
    ['oct', 0.5, '0.500'],
    ['note', 60, '60'],
    ['voices', 3, '3'],
  ];
  for (const [unit, v, module_text] of module_texts) {
    const got = value_text(row('continuous', unit, -1e10, 1e10), v);
    check(got === module_text, 'value text of ' + v + ' ' + unit + ': ' + got + ' (the module: ' + module_text + ')');
  }

  // The plug-in's own rows write units of their own, and every row writes
  // the value the module would keep: clamped to the row, a list's rounded
  // half away from zero, a value that is no number the row's default.
  const own = (key, min, max, dflt, unit = '') => ({kind: 'continuous', key, name: key, unit, min, max, default: dflt});
  const trim = own('service.trim', 0, 1, 1);
  const age = own('service.age', 0, 1, 0);
  const cutoff = own('a_f_cutoff', 20, 20000, 2400, 'Hz');
  const wave = {kind: 'choice', key: 'w', name: 'W', unit: 'positions', min: 0, max: 6, default: 0, steps: 6,
    texts: ['0', '1', '2', '3', '4', '5', '6']};
  for (const [r, v, want] of [
    [trim, 1, '100%'], [trim, 0.5, '50%'], [trim, 0.004, '0%'], [trim, 0.005, '1%'], [trim, 1.5, '100%'],
    [age, 0, '0 yr'], [age, 1, '50 yr'], [age, 0.5, '25 yr'], [age, -2, '0 yr'],
    [cutoff, 30000, '20 kHz'], [cutoff, 5, '20 Hz'], [cutoff, NaN, '2.4 kHz'],
    [wave, 7.6, '6'], [wave, -3, '0'], [wave, 2.5, '3'], [wave, 2.49, '2'],
  ]) {
    const got = value_text(r, v);
    check(got === want, 'value text of ' + v + ' in ' + r.key + ': ' + got + ' (want ' + want + ')');
  }

  // A list or switch reads as the module's names of its positions when the
  // row brings them, else as its value texts, by position from the row's
  // first value.
  const listed = (kind, min, max, texts) => Object.assign(row(kind, 'positions', min, max, max - min), {texts});
  const named = (r, labels) => Object.assign(r, {labels});
  const lists = [
    [named(listed('choice', 0, 6, ['0', '1', '2', '3', '4', '5', '6']),
      ['SAW', 'PULSE', 'SQUARE', 'TRIANGLE', 'SINE', 'NOISE', 'SUPERSAW']), 6, 'SUPERSAW'],
    [named(listed('choice', 0, 2, ['0', '1', '2']), ['SINGLE', 'DUAL', 'SPLIT']), 0, 'SINGLE'],
    [named(listed('toggle', 0, 1, ['0', '1']), ['Off', 'On']), 1, 'On'],
    [named(listed('choice', 0, 2, ['Lo', 'Band', 'Hi']), ['LP', 'BP']), 2, 'Hi'],
    [listed('choice', 0, 2, ['Saw', 'Pulse', 'Noise']), 1, 'Pulse'],
    [listed('choice', 0, 2, ['Saw', 'Pulse', 'Noise']), 2.4, 'Noise'],
    [listed('choice', -1, 1, ['Down', 'Off', 'Up']), -1, 'Down'],
    [listed('toggle', 0, 1, ['Off', 'On']), 1, 'On'],
    [listed('toggle', 0, 1, ['Off', 'On']), 0.2, 'Off'],
    [Object.assign(listed('choice', 0, 2, ['Stop', 'Sync', 'Run']), {key: 'mode'}), 2, 'Run'],
    // Without texts, or short of one for the value, the bare position as
    // the module writes a stepped row, and a switch Off or On; the mode has
    // no names of the page's own.
    [listed('choice', 0, 2, ['Saw']), 2, '2'],
    [row('choice', 'positions', 0, 6, 6), 6, '6'],
    [row('toggle', 'positions', 0, 1), 1, 'On'],
    [Object.assign(row('choice', 'positions', 0, 2, 2), {key: 'mode'}), 2, '2'],
  ];
  for (const [r, v, want] of lists) {
    const got = value_text(r, v);
    check(got === want, 'list text of ' + v + ' in ' + JSON.stringify(r.labels || r.texts) + ': ' + got +
      ' (want ' + want + ')');
  }

  check(Math.abs(from_unit(cutoff, to_unit(cutoff, 2400)) - 2400) < 1e-6, 'a knob position gives back its value');
  check(Math.abs(from_unit(cutoff, 0.5) - Math.sqrt(20 * 20000)) < 1e-6, 'a frequency knob moves in octaves');
  check(from_unit(row('choice', 'positions', 0, 6, 6), 0.49) === 3, 'a list moves in whole positions');
  check(panel_scale([1984, 1174], 1984, 1174) === 1, 'the panel fills the editor at its own size');
  check(panel_scale([1984, 1174], 2480, 1761) === 1.25, 'a larger window zooms the panel whole');
  check(panel_scale([1984, 1174], 1024, 640) === 0.85, 'the smallest window keeps the labels readable');

  const named_row = (name) => ({name});
  for (const [name, section, want] of [
    ['Part A OSC1 Wave', 'OSC 1', 'Wave'], ['Part B Filter ENV Attack', 'Filter ENV', 'Attack'],
    ['Part A Send Delay', 'Sends', 'Delay'], ['Part A A Pattern On', 'Pattern', 'On'],
    ['Part A OSC1 Level', 'Mixer', 'OSC1 Level'], ['Master Filter Cutoff', 'Master Filter', 'Cutoff'],
    ['Voices Glide Time', 'Voices', 'Glide Time'], ['Split Point', 'Console', 'Split Point'],
  ]) {
    const got = short_label(named_row(name), section);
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

  // A patch is the instrument's sound: never the plug-in's own settings nor
  // the voice count, whether saved now or read from a patch an earlier page
  // wrote with them.
  const patch_rows = [
    {key: 'a_f_res', group: 'manual'}, {key: 'mode', group: 'manual'}, {key: 'voices_active', group: 'manual'},
    {key: 'service.midi', group: 'service'}, {key: 'service.trim', group: 'service'},
  ];
  const shown = {'a_f_res': 0.2, 'mode': 1, 'voices_active': 6, 'service.midi': 0, 'service.trim': 0.5};
  check(JSON.stringify(patch_params(patch_rows, shown)) === JSON.stringify({'a_f_res': 0.2, 'mode': 1}),
    'a saved patch holds the instrument\'s rows only: ' + JSON.stringify(patch_params(patch_rows, shown)));
  const old_patch = {'a_f_res': 0.7, 'mode': 1, 'voices_active': 0, 'service.midi': 1, 'service.trim': 1, 'gone': 3};
  check(JSON.stringify(patch_changes(patch_rows, old_patch, shown)) === JSON.stringify([['a_f_res', 0.7]]),
    'loading an older patch sets only the instrument\'s changed rows: ' +
    JSON.stringify(patch_changes(patch_rows, old_patch, shown)));

  // The preset menu: the current preset, starred once the sound moves from
  // what it loaded (a plug-in setting or the voice count is no edit), and
  // its neighbours round the list.
  const loaded = {'a_f_res': 0.2, 'mode': 1, 'voices_active': 0, 'service.midi': 1};
  for (const [values, want, what] of [
    [loaded, false, 'as loaded'],
    [Object.assign({}, loaded, {'a_f_res': 0.25}), true, 'a knob moved'],
    [Object.assign({}, loaded, {'service.midi': 0, 'voices_active': 4}), false, 'MIDI off and voices sounding'],
  ]) {
    check(preset_edited(patch_rows, loaded, values) === want, 'a preset ' + what + (want ? ' is' : ' is not') + ' edited');
  }
  check(preset_edited(patch_rows, null, shown) === false, 'a preset nothing was loaded from is not edited');
  check(preset_title('Glass Pad', true) === 'Glass Pad *' && preset_title('Glass Pad', false) === 'Glass Pad',
    'an edited preset is starred');
  const names = ['As exported', 'Init', 'Glass Pad'];
  for (const [current, step, want] of [
    ['As exported', 1, 'Init'], ['Init', 1, 'Glass Pad'], ['Glass Pad', 1, 'As exported'], ['As exported', -1, 'Glass Pad'],
    ['Init', -1, 'As exported'], [null, 1, 'As exported'], ['Other', -1, 'Glass Pad'],
  ]) {
    const got = preset_step(names, current, step);
    check(got === want, 'a step of ' + step + ' from ' + current + ' is ' + got + ' (want ' + want + ')');
  }
  check(preset_step([], 'Init', 1) === undefined, 'no presets, no step');

  // After a reconnect: the page's own instance while the process has it,
  // else the new one of a restarted module.
  const listing = (...ids) => ids.map((instance) => ({instance, format: 'vst3'}));
  for (const [listed_now, current, want] of [
    [listing('old', 'other'), 'old', 'old'], [listing('new'), 'old', 'new'], [listing('a', 'b'), 'gone', 'a'],
    [[], 'old', 'old'], [undefined, 'old', 'old'],
  ]) {
    const got = chosen_instance(listed_now, current);
    check(got === want, 'after a reconnect to ' + JSON.stringify(listed_now) + ' the page shows ' + got + ' (want ' +
      want + ')');
  }

  check(connection_text({available: true, open: false, ever_open: false}) === 'Connecting to the plug-in…',
    'first connect');
  check(connection_text({available: true, open: false, ever_open: true}).includes('reconnecting'),
    'a lost connection is retried');
  check(connection_text({available: false}).startsWith('No control socket'), 'outside the plug-in window');

  window.__checks = checks;
})();
