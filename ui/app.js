// The Norb44 panel: every parameter row of the instance, its presets and
// patches, the history, MIDI learn, a keyboard, the meters and the sample
// library, all through the control socket the bootstrap script opened.

(function () {
  'use strict';
  const {
    Gesture, chosen_instance, connection_text, error_text, fixed_text, from_unit, is_report, journal_text, layout,
    panel_scale, patch_changes, patch_params, preset_edited, preset_step, preset_title, short_label,
    to_unit, value_text,
  } = window.norb44_panel;

  const trelk = window.__trelk || null;
  const plugin = window.__trelkPlugin || null;
  const $ = (id) => document.getElementById(id);

  function el(tag, props = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(props)) {
      if (name === 'class') node.className = value;
      else if (name === 'text') node.textContent = value;
      else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
      else node.setAttribute(name, value);
    }
    for (const child of children) if (child !== null && child !== undefined) node.append(child);
    return node;
  }

  // The instance the bootstrap named, until a reconnect finds the module
  // restarted under another.
  const panel = {rows: [], byKey: new Map(), controls: new Map(), values: {}, dragging: new Set(),
    base: [1984, 1174], learnMode: false, learn: [], pending: null, instance: plugin ? plugin.instance : null,
    presets: [], preset: {name: null, base: null}, greeting: 0};

  // An error names the instance its command went to.
  function call(method, params = {}) {
    if (!trelk) return Promise.reject({message: 'no control socket'});
    const instance = panel.instance;
    return trelk.send({method, params: Object.assign({instance}, params)}).catch((error) => {
      throw Object.assign({}, typeof error === 'object' ? error : {message: String(error)}, {instance});
    });
  }
  const connection = {available: !!trelk, open: false, ever_open: false};

  function say(text, bad = false) {
    const line = $('message');
    line.textContent = text;
    line.dataset.bad = bad ? 'true' : 'false';
  }
  // A command queued while the link was down goes to the instance the page
  // had; once a restarted module has given it another, that answer is old news.
  const failed = (error) => {
    if (error && error.instance !== undefined && error.instance !== panel.instance) return;
    say(error_text(error), true);
  };

  // ---- controls ----

  function knob(row) {
    const dial = el('div', {class: 'dial', role: 'slider', tabindex: '0', 'aria-label': row.name,
      'aria-valuemin': String(row.min), 'aria-valuemax': String(row.max)});
    const arc = el('div', {class: 'arc'});
    dial.append(arc);
    let gesture = null;
    let pressed = false;
    let startY = 0;
    let startUnit = 0;
    dial.addEventListener('pointerdown', (e) => {
      if (panel.learnMode) return;
      dial.setPointerCapture(e.pointerId);
      dial.focus();
      startY = e.clientY;
      startUnit = to_unit(row, panel.values[row.key]);
      pressed = true;
      e.preventDefault();
    });
    dial.addEventListener('pointermove', (e) => {
      if (!pressed || e.clientY === startY) return;
      // The gesture opens with the first move: a click alone changes nothing.
      if (!gesture) {
        panel.dragging.add(row.key);
        gesture = new Gesture(call, row.key);
      }
      // 200 px of travel covers the range; Shift for fine moves.
      const unit = startUnit + (startY - e.clientY) / (e.shiftKey ? 1000 : 200);
      const value = from_unit(row, unit);
      show(row.key, value);
      gesture.move(value);
    });
    const finish = () => {
      pressed = false;
      if (!gesture) return;
      gesture.end().finally(() => panel.dragging.delete(row.key));
      gesture = null;
    };
    dial.addEventListener('pointerup', finish);
    dial.addEventListener('pointercancel', finish);
    dial.addEventListener('keydown', (e) => {
      const steps = {ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10}[e.key];
      if (steps === undefined) return;
      e.preventDefault();
      const unit = to_unit(row, panel.values[row.key]) + steps / (e.shiftKey ? 1000 : 100);
      set_once(row, from_unit(row, unit));
    });
    return dial;
  }

  // A change that is not a drag is still one step of the history.
  function set_once(row, value) {
    show(row.key, value);
    const gesture = new Gesture(call, row.key);
    gesture.move(value);
    gesture.end();
  }

  function control_for(row) {
    if (is_report(row)) {
      // One lamp a voice, lit for each voice sounding.
      const lamps = el('div', {class: 'lamps', role: 'img', 'aria-label': row.name});
      for (let i = Math.round(row.min); i < Math.round(row.max); i += 1) lamps.append(el('span', {class: 'lamp'}));
      return lamps;
    }
    if (row.kind === 'toggle') {
      const button = el('button', {class: 'switch', role: 'switch', 'aria-label': row.name});
      // The second click of a double click would toggle it straight back, as
      // a second undo step: a switch takes one toggle per click sequence.
      button.addEventListener('click', (e) => {
        if (!panel.learnMode && e.detail <= 1) set_once(row, panel.values[row.key] >= 0.5 ? 0 : 1);
      });
      return button;
    }
    if (row.kind === 'choice') {
      const menu = el('select', {'aria-label': row.name});
      for (let i = Math.round(row.min); i <= Math.round(row.max); i += 1) {
        menu.append(el('option', {value: String(i), text: value_text(row, i)}));
      }
      menu.addEventListener('change', () => set_once(row, Number(menu.value)));
      return menu;
    }
    return knob(row);
  }

  function build_control(row, section) {
    const input = control_for(row);
    const readout = el('div', {class: 'value', 'data-selectable': ''});
    const unit = row.kind === 'continuous' && row.unit ? row.unit : '';
    const title = row.name + (unit ? ' (' + unit + ')' : '');
    const label = el('div', {class: 'label', text: short_label(row, section), title});
    const learned = el('div', {class: 'learned'});
    const kind = is_report(row) ? 'report' : row.kind;
    const box = el('div', {class: 'control kind-' + kind, 'data-key': row.key}, label, input, readout, learned);
    // A double click puts a knob back; a menu opens and a switch toggles
    // on the click itself.
    if (kind === 'continuous') {
      box.addEventListener('dblclick', () => { if (!panel.learnMode) set_once(row, row.default); });
    }
    if (kind !== 'report') box.addEventListener('click', () => { if (panel.learnMode) start_learn(row.key); }, true);
    panel.controls.set(row.key, {row, box, input, readout, learned});
    return box;
  }

  function show(key, value) {
    panel.values[key] = value;
    const control = panel.controls.get(key);
    if (!control) return;
    const {row, input, readout} = control;
    readout.textContent = value_text(row, value);
    if (is_report(row)) {
      [...input.children].forEach((lamp, i) => { lamp.dataset.on = i < value ? 'true' : 'false'; });
    } else if (row.kind === 'toggle') {
      input.setAttribute('aria-checked', value >= 0.5 ? 'true' : 'false');
      input.textContent = readout.textContent;
    } else if (row.kind === 'choice') {
      input.value = String(Math.round(value));
    } else {
      input.setAttribute('aria-valuenow', String(value));
      input.setAttribute('aria-valuetext', readout.textContent);
      input.style.setProperty('--turn', String(to_unit(row, value)));
    }
    if (key === 'mode') show_mode(value);
  }

  // What the preset menu says: the current preset, starred once the sound
  // has moved from what it loaded.
  function show_preset() {
    const menu = $('preset');
    const {name, base} = panel.preset;
    const edited = preset_edited(panel.rows, base, panel.values);
    for (const option of menu.options) {
      if (option.value) option.textContent = option.value === name ? preset_title(name, edited) : option.value;
    }
    menu.value = panel.presets.includes(name) ? name : '';
    menu.dataset.edited = edited ? 'true' : 'false';
  }

  // Events from the host's automation or another editor move the controls,
  // except one the user holds right now.
  function take_state(state) {
    if (!state || typeof state.params !== 'object') return;
    for (const [key, value] of Object.entries(state.params)) {
      if (typeof value === 'number' && !panel.dragging.has(key)) show(key, value);
    }
    // A state under another preset's name has just loaded it (here, in
    // another editor or by an undo): its values are the preset's own.
    if (typeof state.preset === 'string' && state.preset !== panel.preset.name) {
      panel.preset = {name: state.preset, base: Object.assign({}, state.params)};
    }
    show_preset();
  }

  const AREA_TITLES = {part_a: 'Part A', console: 'Console', part_b: 'Part B', fx: 'Effects', service: 'Service'};

  function build_panel(rows) {
    panel.rows = rows;
    panel.controls.clear();
    const areas = layout(rows);
    for (const [area, sections] of areas) {
      const host = $('area-' + area);
      if (!host) continue;
      host.replaceChildren(el('h2', {text: AREA_TITLES[area]}));
      for (const [title, list] of sections) {
        const controls = el('div', {class: 'controls'}, ...list.map((row) => build_control(row, title)));
        host.append(el('section', {}, el('h3', {text: title}), controls));
      }
    }
    $('count').textContent = rows.length + ' parameters';
  }

  // The mode is a choice row whose positions the header shows by the
  // module's names; the panel marks how the parts share the keys.
  function show_mode(value) {
    const row = panel.byKey.get('mode');
    if (!row) return;
    const at = Math.round(value);
    document.body.dataset.mode = value_text(row, at);
    for (const button of document.querySelectorAll('#modes button')) {
      button.setAttribute('aria-pressed', Number(button.dataset.value) === at ? 'true' : 'false');
    }
  }

  function build_modes() {
    const row = panel.byKey.get('mode');
    const buttons = [];
    if (row) {
      for (let i = Math.round(row.min); i <= Math.round(row.max); i += 1) {
        buttons.push(el('button', {text: value_text(row, i), 'data-value': String(i), onclick: () => set_once(row, i)}));
      }
    }
    $('modes').replaceChildren(...buttons);
  }

  // ---- presets, patches, history ----

  function build_presets(names) {
    panel.presets = names.filter((n) => typeof n === 'string');
    $('preset').replaceChildren(el('option', {value: '', text: 'Preset…'}),
      ...panel.presets.map((n) => el('option', {value: n, text: n})));
    show_preset();
  }

  async function load_preset(name) {
    if (!name) return;
    try {
      const answer = await call('plugin.preset-load', {name});
      if (answer && answer.state) take_state(answer.state);
      // Loading the preset again makes its values the unedited ones.
      panel.preset = {name, base: Object.assign({}, panel.values)};
      show_preset();
      say('Preset loaded: ' + name);
      refresh_history();
    } catch (e) {
      show_preset();
      failed(e);
    }
  }

  function step_preset(step) {
    load_preset(preset_step(panel.presets, panel.preset.name, step));
  }

  async function refresh_patches() {
    try {
      const [list, favourites] = await Promise.all([call('plugin.patch-list'), call('plugin.patch-favourites')]);
      const starred = new Set((favourites && favourites.keys) || []);
      const menu = $('patch');
      const chosen = menu.value;
      const names = (list.patches || []).map((p) => (typeof p === 'string' ? p : p.name));
      menu.replaceChildren(el('option', {value: '', text: 'User patch…'}),
        ...names.map((n) => el('option', {value: n, text: (starred.has(n) ? '★ ' : '') + n})));
      if (names.includes(chosen)) menu.value = chosen;
      panel.favourites = starred;
    } catch (e) { failed(e); }
  }

  function current_patch() { return $('patch').value; }

  async function save_patch(name, overwrite) {
    const doc = {format: 'plinthwork-patch', version: 1, name, product: panel.product,
      tone: {params: patch_params(panel.rows, panel.values)}};
    await call('plugin.patch-write', {doc, overwrite});
    await refresh_patches();
    $('patch').value = name;
    say('Patch saved: ' + name);
  }

  // A user patch holds the instrument's values; loading sets every one that
  // differs.
  async function load_patch(name) {
    const doc = await call('plugin.patch-read', {name});
    const params = (doc && doc.tone && doc.tone.params) || {};
    for (const [key, value] of patch_changes(panel.rows, params, panel.values)) {
      show(key, value);
      await call('plugin.param-set', {key, value});
    }
    say('Patch loaded: ' + name);
    refresh_history();
  }

  // Favourites are kept by patch name: a renamed patch keeps its star, a
  // deleted one leaves none behind.
  async function carry_favourite(from, to) {
    const keys = [...(panel.favourites || [])];
    const at = keys.indexOf(from);
    if (at < 0) return;
    if (to === null) keys.splice(at, 1); else keys[at] = to;
    await call('plugin.patch-favourites-set', {keys});
  }

  function patch_action(action) {
    return async () => {
      const name = current_patch();
      try {
        if (action === 'save') {
          if (!name) { say('Choose a patch, or use Save as', true); return; }
          await save_patch(name, true);
        } else if (action === 'save-as') {
          const chosen = window.prompt('Save the sound as', name || 'New patch');
          if (chosen) await save_patch(chosen, false);
        } else if (!name) {
          say('Choose a patch first', true);
        } else if (action === 'load') {
          await load_patch(name);
        } else if (action === 'rename') {
          const to = window.prompt('Rename the patch to', name);
          if (to) {
            await call('plugin.patch-rename', {from: name, to});
            await carry_favourite(name, to);
            await refresh_patches();
            $('patch').value = to;
            say('Patch renamed: ' + name + ' → ' + to);
          }
        } else if (action === 'delete') {
          if (window.confirm('Delete the patch ' + name + '?')) {
            await call('plugin.patch-delete', {name});
            await carry_favourite(name, null);
            await refresh_patches();
          }
        } else if (action === 'favourite') {
          const keys = new Set(panel.favourites || []);
          if (keys.has(name)) keys.delete(name); else keys.add(name);
          await call('plugin.patch-favourites-set', {keys: [...keys]});
          await refresh_patches();
        } else if (action === 'export') {
          const answer = await call('plugin.patch-export', {name});
          say('Exported: ' + (answer && (answer.path || answer.file) ? (answer.path || answer.file) : name));
        }
      } catch (e) { failed(e); }
    };
  }

  function show_history(history) {
    if (!history) return;
    $('undo').disabled = !(history.undo > 0);
    $('redo').disabled = !(history.redo > 0);
    $('undo').dataset.count = String(history.undo);
  }

  async function refresh_history() {
    try {
      const [hello, journal] = await Promise.all([call('plugin.state'), call('plugin.journal', {limit: 50})]);
      show_history(hello.history);
      const list = $('journal');
      list.replaceChildren(...(Array.isArray(journal) ? journal : []).map((entry) =>
        el('li', {text: journal_text(entry, panel.byKey)})));
    } catch (e) { failed(e); }
  }

  async function step(method) {
    try {
      const answer = await call(method);
      if (answer && answer.state) take_state(answer.state);
      refresh_history();
    } catch (e) { failed(e); }
  }

  // ---- MIDI learn ----

  function show_learn(session) {
    panel.learn = (session && session.learn) || [];
    panel.pending = session ? session.pending : null;
    for (const {learned, box} of panel.controls.values()) {
      learned.textContent = '';
      box.dataset.pending = 'false';
    }
    for (const {cc, key} of panel.learn) {
      const control = panel.controls.get(key);
      if (control) control.learned.textContent = 'CC ' + cc;
    }
    const pending = panel.pending && panel.controls.get(panel.pending);
    if (pending) pending.box.dataset.pending = 'true';
    const waiting = panel.pending && (panel.byKey.get(panel.pending) || {name: panel.pending}).name;
    $('learn-state').textContent = panel.pending ? 'Move a controller for ' + waiting
      : (panel.learnMode ? 'Click a control to learn' : '');
    // The learn completes on the audio side when a controller moves: look
    // again until it has.
    if (panel.pending && !panel.learnTimer) {
      panel.learnTimer = setTimeout(() => { panel.learnTimer = null; refresh_learn(); }, 250);
    }
    $('mappings').replaceChildren(...panel.learn.map(({cc, key}) => el('li', {},
      el('span', {text: 'CC ' + cc + ' → ' + ((panel.byKey.get(key) || {}).name || key)}),
      el('button', {text: 'Clear', 'aria-label': 'Clear CC ' + cc, onclick: () => clear_learn(cc)}))));
  }

  async function refresh_learn() {
    try { show_learn(await call('plugin.session-get')); } catch (e) { failed(e); }
  }

  async function start_learn(key) {
    try {
      await call('plugin.learn-start', {key});
      await refresh_learn();
    } catch (e) { failed(e); }
  }

  async function clear_learn(cc) {
    try { show_learn(await call('plugin.learn-clear', {cc})); } catch (e) { failed(e); }
  }

  function toggle_learn() {
    panel.learnMode = !panel.learnMode;
    document.body.dataset.learn = panel.learnMode ? 'true' : 'false';
    $('learn').setAttribute('aria-pressed', panel.learnMode ? 'true' : 'false');
    if (!panel.learnMode && panel.pending) call('plugin.learn-cancel').then(refresh_learn, failed);
    else refresh_learn();
  }

  // ---- keyboard ----

  const LOWEST = 48;
  const KEYS = 'awsedftgyhujkolp;';
  const held = new Set();

  function play(note, on) {
    if (on === held.has(note)) return;
    if (on) held.add(note); else held.delete(note);
    const key = document.querySelector('#keys [data-note="' + note + '"]');
    if (key) key.dataset.down = on ? 'true' : 'false';
    call('plugin.note', on ? {note, on: true, velocity: 100} : {note, on: false}).catch(failed);
  }

  function build_keyboard() {
    const keys = $('keys');
    const black = new Set([1, 3, 6, 8, 10]);
    for (let note = LOWEST; note < LOWEST + 25; note += 1) {
      const key = el('div', {class: black.has(note % 12) ? 'key black' : 'key white', 'data-note': String(note)});
      key.addEventListener('pointerdown', (e) => { key.setPointerCapture(e.pointerId); play(note, true); });
      key.addEventListener('pointerup', () => play(note, false));
      key.addEventListener('pointercancel', () => play(note, false));
      keys.append(key);
    }
    const typed = (e) => {
      const at = KEYS.indexOf(e.key);
      if (at < 0 || e.repeat || e.ctrlKey || e.metaKey || e.altKey) return null;
      if (e.target && (e.target.tagName === 'INPUT' || e.target.tagName === 'SELECT')) return null;
      return LOWEST + 12 + at;
    };
    window.addEventListener('keydown', (e) => { const n = typed(e); if (n !== null) play(n, true); });
    window.addEventListener('keyup', (e) => { const n = typed(e); if (n !== null) play(n, false); });
    window.addEventListener('blur', () => [...held].forEach((n) => play(n, false)));
  }

  // ---- meters and scope ----

  function show_meter(meter) {
    if (!meter) return;
    const level = (v) => Math.min(1, Math.max(0, Number(v) || 0));
    $('meter-out').style.setProperty('--level', String(level(meter.out)));
    $('meter-in').style.setProperty('--level', String(level(meter.in)));
    $('meter-out').dataset.value = String(meter.out);
    $('voices').textContent = (meter.voices || 0) + ' voices';
    if (typeof meter.voices === 'number' && panel.byKey.has('voices_active')) show('voices_active', meter.voices);
  }

  function show_transport(transport) {
    if (!transport || !transport.valid) return;
    const tempo = Number.isFinite(transport.tempo) && transport.tempo > 0 ? fixed_text(transport.tempo, 1) + ' BPM' : '';
    $('transport').textContent = (transport.playing ? '▶ ' : '■ ') + tempo;
  }

  function show_scope(values) {
    const canvas = $('scope');
    const g = canvas.getContext('2d');
    g.clearRect(0, 0, canvas.width, canvas.height);
    if (!Array.isArray(values) || values.length < 2) return;
    g.strokeStyle = '#7fd19b';
    g.lineWidth = 2;
    g.beginPath();
    values.forEach((v, i) => {
      const x = (i / (values.length - 1)) * canvas.width;
      const y = canvas.height / 2 - Math.max(-1, Math.min(1, v)) * (canvas.height / 2 - 2);
      if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
    });
    g.stroke();
  }

  // ---- samples ----

  const samples = {selected: null, kit: null};

  async function samples_call(method, params = {}) {
    try { return await call('plugin.' + method, params); } catch (e) { failed(e); return null; }
  }

  async function samples_search() {
    const found = await samples_call('samples-search', {q: $('sample-q').value, limit: 100});
    if (!found) return;
    const rows = found.rows || [];
    $('sample-list').replaceChildren(...rows.map((entry) => el('li', {tabindex: '0', 'data-id': entry.id,
      onclick: () => select_sample(entry), onkeydown: (e) => { if (e.key === 'Enter') select_sample(entry); }},
    el('span', {text: entry.name}), el('span', {class: 'dim', text: (entry.tags || []).join(', ')}))));
    $('sample-count').textContent = (found.total !== undefined ? found.total : rows.length) + ' found';
  }

  function select_sample(entry) {
    samples.selected = entry;
    for (const li of $('sample-list').children) li.dataset.on = li.dataset.id === entry.id ? 'true' : 'false';
    $('sample-picked').textContent = entry.name;
  }

  function show_library(state) {
    if (!state || state.open === undefined) return;
    $('sample-folder').textContent = state.open ? state.name + ' · ' + state.count + ' samples' : 'No sample folder';
    if (state.saveError) say(state.saveError, true);
    if (Array.isArray(state.kits)) {
      const chosen = $('kit').value;
      $('kit').replaceChildren(el('option', {value: '', text: 'Kit…'}),
        ...state.kits.map((k) => el('option', {value: k.id, text: k.name + ' (' + k.filled + ')'})));
      if (state.kits.some((k) => k.id === chosen)) $('kit').value = chosen;
    }
    if (state.open) samples_search();
  }

  async function show_samples_state() {
    const state = await samples_call('samples-state');
    if (state) show_library(state);
  }

  function build_samples() {
    $('sample-pick').addEventListener('click', () => samples_call('samples-pick'));
    $('sample-q').addEventListener('input', samples_search);
    $('sample-audition').addEventListener('click', () => samples.selected &&
      samples_call('samples-audition', {id: samples.selected.id}));
    $('sample-tag').addEventListener('click', async () => {
      const tag = $('sample-tag-text').value.trim();
      if (!samples.selected || !tag) return;
      if (await samples_call('samples-tag', {id: samples.selected.id, tag, on: true})) samples_search();
    });
    const slot = () => Number($('sample-slot').value);
    $('sample-load').addEventListener('click', async () => {
      if (samples.selected && await samples_call('samples-slot', {slot: slot(), sample: samples.selected.id})) {
        say('Loaded ' + samples.selected.name + ' into slot ' + slot());
      }
    });
    $('kit-new').addEventListener('click', async () => {
      const name = window.prompt('Name of the new kit', 'Kit');
      const made = name && await samples_call('samples-kit', {op: 'create', name});
      if (made) { await show_samples_state(); if (made.id) $('kit').value = made.id; }
    });
    $('kit-add').addEventListener('click', async () => {
      if (samples.selected && $('kit').value && await samples_call('samples-kit',
        {op: 'slot', id: $('kit').value, slot: slot(), sample: samples.selected.id})) show_samples_state();
    });
    $('kit-load').addEventListener('click', async () => {
      if (!$('kit').value) return;
      if (await samples_call('samples-load-kit', {id: $('kit').value})) say('Kit loaded into the bank');
    });
  }

  // The library's events: a scan's progress while it runs, then the state it
  // leaves.
  function take_samples_event(payload) {
    if (!payload) return;
    if (payload.scanning) {
      const counted = payload.phase === 'walking' ? payload.files + ' files found'
        : payload.filesDone + ' / ' + payload.toRead + ' read';
      $('sample-scan').textContent = 'Scanning… ' + counted + (payload.current ? ' · ' + payload.current : '');
    } else {
      $('sample-scan').textContent = payload.error ? error_text(payload.error) : '';
      if (payload.open !== undefined) show_library(payload); else show_samples_state();
    }
  }

  // ---- connection and size ----

  function show_connection() {
    connection.open = !!(trelk && trelk.connected());
    if (connection.open) connection.ever_open = true;
    document.body.dataset.connected = connection.open ? 'true' : 'false';
    $('connection').textContent = connection_text(connection);
  }

  function fit() {
    const frame = plugin && plugin.frame;
    const width = frame && frame.w ? frame.w : window.innerWidth;
    const height = frame && frame.h ? frame.h : window.innerHeight;
    const scale = panel_scale(panel.base, width, height);
    const root = $('panel');
    root.style.zoom = String(scale);
    root.style.width = width / scale + 'px';
    root.style.minHeight = height / scale + 'px';
  }

  // Every (re)connect takes the instance list afresh: a module that
  // restarted on the same port and token has new instances, and the old one
  // answers nothing but "panel not found".
  async function greet() {
    const greeting = ++panel.greeting;
    try {
      const listed = await call('plugin.instances');
      panel.instance = chosen_instance(listed && listed.instances, panel.instance);
      const hello = await call('plugin.hello');
      // A later connect has started a greeting of its own.
      if (greeting !== panel.greeting) return;
      if (Array.isArray(hello.editorSize)) panel.base = hello.editorSize;
      $('product').textContent = hello.name || 'Norb44';
      panel.product = hello.product;
      const rows = (hello.params || []).filter((r) => r && typeof r.key === 'string');
      panel.byKey = new Map(rows.map((r) => [r.key, r]));
      panel.values = {};
      panel.preset = {name: null, base: null};
      build_panel(rows);
      build_modes();
      build_presets(hello.presets || []);
      if (hello.state) take_state(hello.state);
      show_history(hello.history);
      show_meter(hello.meter);
      show_transport(hello.transport);
      fit();
      // Commands queued while the link was down may have failed against the
      // instance it had: that error is over once the panel is back.
      if ($('message').dataset.bad === 'true') say('');
      document.body.dataset.ready = 'true';
      refresh_patches();
      refresh_history();
      refresh_learn();
      show_samples_state();
    } catch (e) { failed(e); }
  }

  function take_event(msg) {
    if (msg.target !== undefined && msg.target !== panel.instance) return;
    const payload = msg.payload || {};
    if (msg.event === 'plugin.state') {
      take_state(payload.state);
      if (payload.history) show_history(payload.history);
      // A drag sends many states: the journal is read once they pause.
      clearTimeout(panel.journalTimer);
      panel.journalTimer = setTimeout(refresh_history, 200);
    } else if (msg.event === 'plugin.meter') {
      show_meter(payload);
    } else if (msg.event === 'plugin.transport') {
      show_transport(payload);
    } else if (msg.event === 'plugin.scope') {
      show_scope(payload.values || payload.samples || payload.data);
    } else if (msg.event === 'plugin.samples') {
      take_samples_event(payload);
    }
  }

  function start() {
    build_keyboard();
    build_samples();
    $('preset').addEventListener('change', (e) => load_preset(e.target.value));
    $('preset-prev').addEventListener('click', () => step_preset(-1));
    $('preset-next').addEventListener('click', () => step_preset(1));
    $('undo').addEventListener('click', () => step('plugin.undo'));
    $('redo').addEventListener('click', () => step('plugin.redo'));
    $('learn').addEventListener('click', toggle_learn);
    for (const action of ['load', 'save', 'save-as', 'rename', 'delete', 'favourite', 'export']) {
      $('patch-' + action).addEventListener('click', patch_action(action));
    }
    window.addEventListener('resize', fit);
    window.addEventListener('trelk-plugin-resize', fit);
    fit();
    show_connection();
    if (!trelk) return;
    window.addEventListener('trelk-vrel-open', () => { show_connection(); greet(); });
    window.addEventListener('trelk-vrel-close', () => {
      // A drag the lost socket cut short has no end to wait for.
      panel.dragging.clear();
      show_connection();
    });
    trelk.subscribe(take_event);
    if (trelk.connected()) greet();
  }

  start();
})();
