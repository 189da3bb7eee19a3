// The panel's own rules, kept apart from the page so that they can be
// checked in a browser without a socket: how a value reads, where a row is
// laid out, how a drag becomes one gesture and what the connection line says.
// Classic scripts, not modules: a web view's custom scheme need not serve
// module scripts, which are fetched under CORS rules.

(function (root) {
  'use strict';

  // v with exactly `digits` places, as the module's to_chars writes it: the
  // binary value rounded to the nearest, a tie to the even digit (toFixed
  // takes a tie upwards) and the sign of a negative zero kept.
  function fixed_places(v, digits) {
    if (Number.isNaN(v)) return 'NaN';
    if (!Number.isFinite(v)) return v > 0 ? 'inf' : '-inf';
    const sign = v < 0 || Object.is(v, -0) ? '-' : '';
    const a = Math.abs(v);
    // toFixed writes 1e21 and above in exponent form; such a double is whole.
    if (a >= 1e21) return sign + BigInt(a).toString() + (digits > 0 ? '.' + '0'.repeat(digits) : '');
    let text = a.toFixed(digits);
    // A tie has at most digits + 1 places, so 100 places show it exactly.
    const exact = a.toFixed(100);
    const cut = exact.indexOf('.') + digits + 1;
    if (exact[cut] === '5' && /^0*$/.test(exact.slice(cut + 1)) && Number(text[text.length - 1]) % 2 === 1) {
      text = exact.slice(0, digits > 0 ? cut : cut - 1);
    }
    return sign + text;
  }

  // A number as the module writes it: `digits` places, then without trailing
  // zeros or a bare point ("-0" stays, as the module leaves it).
  function fixed_text(value, digits) {
    let text = fixed_places(value, digits);
    if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
    return text;
  }

  function signed_text(value, digits) { return (value > 0 ? '+' : '') + fixed_text(value, digits); }

  // A unit the module has no texts for: a whole number as an integer,
  // anything else with three places kept.
  function plain_text(value) {
    if (Number.isFinite(value) && value === Math.trunc(value) && Math.abs(value) < 1e9) return String(value);
    return fixed_places(value, 3);
  }

  // Halves away from zero, as the module rounds a choice and its counts.
  function round_half_away(x) {
    const whole = Math.trunc(x);
    return Math.abs(x - whole) >= 0.5 ? whole + (x < 0 ? -1 : 1) : whole;
  }

  function whole_text(x) { return Number.isNaN(x) ? '0' : String(round_half_away(x)); }

  // The value the module would hold: a value it is given is clamped to the
  // row before it is kept or written, so the page writes the clamped one.
  function row_value(row, value) {
    // A row whose default is no number sends it as null.
    const x = Number.isFinite(value) ? value : (typeof row.default === 'number' ? row.default : NaN);
    if (Number.isNaN(x)) return x;
    if (row.kind === 'toggle') return x >= 0.5 ? 1 : 0;
    const v = row.kind === 'choice' ? round_half_away(x) : x;
    const raised = v < row.min ? row.min : v;
    return row.max < raised ? row.max : raised;
  }

  // The name of a list's or switch's position: the module's label of it,
  // else its value text; none when the row brings neither for it.
  function listed_text(row, value) {
    const at = row.kind === 'toggle' ? (value >= 0.5 ? 1 : 0) : round_half_away(value) - Math.ceil(row.min);
    for (const names of [row.labels, row.texts]) {
      if (Array.isArray(names) && typeof names[at] === 'string') return names[at];
    }
    return undefined;
  }

  // The module's texts by unit, compared exactly; a unit not here is written
  // as a bare number, without the unit.
  const UNIT_TEXTS = {
    'Hz': (v) => (Math.abs(v) >= 1000 ? fixed_text(v / 1000, 2) + ' kHz' : fixed_text(v, 1) + ' Hz'),
    's': (v) => (Math.abs(v) < 1 ? fixed_text(v * 1000, 1) + ' ms' : fixed_text(v, 2) + ' s'),
    'ms': (v) => (Math.abs(v) >= 1000 ? fixed_text(v / 1000, 2) + ' s' : fixed_text(v, 1) + ' ms'),
    'dB': (v) => signed_text(v, 1) + ' dB',
    'BPM': (v) => fixed_text(v, 1) + ' BPM',
    'quarter notes per minute': (v) => fixed_text(v, 1) + ' BPM',
    'cents': (v) => signed_text(v, 1) + ' ct',
    'semitones': (v) => signed_text(v, 2) + ' st',
    '0 to 1': (v) => fixed_text(v * 100, 1) + '%',
  };

  // The plug-in's own range rows have texts of their own, whatever the unit.
  const ROW_TEXTS = {
    'service.trim': (v) => whole_text(100 * v) + '%',
    'service.age': (v) => whole_text(50 * v) + ' yr',
  };

  // A value as the module writes it for its row: a list or switch by its
  // position's name, a range by the row's or the unit's text.
  function value_text(row, given) {
    const value = row_value(row, given);
    const listed = listed_text(row, value);
    if (listed !== undefined) return listed;
    if (row.kind === 'toggle') return value >= 0.5 ? 'On' : 'Off';
    const own = Object.hasOwn(ROW_TEXTS, row.key) ? ROW_TEXTS[row.key] : null;
    if (own) return own(value);
    const unit = Object.hasOwn(UNIT_TEXTS, row.unit) ? UNIT_TEXTS[row.unit] : null;
    return unit ? unit(value) : plain_text(value);
  }

  // Knobs move over 0..1; a frequency row moves over octaves so the low end is
  // not crowded into the first few pixels.
  function logarithmic(row) { return row.unit === 'Hz' && row.min > 0; }

  function to_unit(row, value) {
    if (row.max <= row.min) return 0;
    const v = Math.min(row.max, Math.max(row.min, value));
    if (logarithmic(row)) return Math.log(v / row.min) / Math.log(row.max / row.min);
    return (v - row.min) / (row.max - row.min);
  }

  function from_unit(row, unit) {
    const u = Math.min(1, Math.max(0, unit));
    let v = logarithmic(row) ? row.min * Math.pow(row.max / row.min, u) : row.min + u * (row.max - row.min);
    if (row.kind !== 'continuous') v = Math.round(v);
    return Math.min(row.max, Math.max(row.min, v));
  }

  // Where a row sits on the panel: part A beside part B, the console, the
  // effects and the voices apart, the service rows last. Within a place the
  // rows keep the table's order.
  const PART_SECTIONS = [
    ['osc1', 'OSC 1'], ['osc2', 'OSC 2'], ['mix', 'Mixer'], ['f', 'Filter'], ['fenv', 'Filter ENV'],
    ['aenv', 'Amp ENV'], ['lfo', 'LFO'], ['pat', 'Pattern'], ['send', 'Sends'],
  ];

  function place_of(row) {
    const key = row.key;
    if (row.group === 'service' || key.startsWith('service.')) return {area: 'service', section: 'Service'};
    const part = /^([ab])_([a-z0-9]+)_?/.exec(key);
    if (part) {
      const found = PART_SECTIONS.find(([prefix]) => part[2] === prefix);
      return {area: 'part_' + part[1], section: found ? found[1] : 'Part'};
    }
    if (key.startsWith('g_')) return {area: 'console', section: 'Master Filter'};
    if (key.startsWith('fx_')) {
      const unit = key.split('_')[1];
      return {area: 'fx', section: {dist: 'Distortion', spring: 'Spring', delay: 'Delay'}[unit] || 'Effects'};
    }
    if (key.startsWith('vox_') || key === 'voices_active') return {area: 'console', section: 'Voices'};
    return {area: 'console', section: 'Console'};
  }

  // The label a row shows inside its section: the part's name is the frame's
  // and the section's own words are its heading ("OSC1 Wave" under OSC 1 is
  // "Wave"). The full name stays the control's accessible name.
  function short_label(row, section = '') {
    let label = row.name.replace(/^Part [AB] ([AB] )?/, '').replace(/^Voices /, '');
    const squash = (text) => text.toLowerCase().replace(/\s+/g, '');
    const heading = squash(section).replace(/s$/, '');
    const words = label.split(' ');
    for (let n = words.length - 1; n >= 1; n -= 1) {
      if (squash(words.slice(0, n).join(' ')).replace(/s$/, '') === heading) {
        label = words.slice(n).join(' ');
        break;
      }
    }
    return label;
  }

  // One journal entry as a line of the history: what happened, to which
  // parameter, from which value to which.
  function journal_text(entry, rows) {
    if (entry === null || typeof entry !== 'object') return String(entry);
    const payload = entry.payload || {};
    const type = String(entry.type || '');
    if (type.endsWith('#undo')) return 'Undo';
    if (type.endsWith('#redo')) return 'Redo';
    const row = typeof payload.key === 'string' ? rows.get(payload.key) : undefined;
    if (row) {
      const from = typeof payload.prev === 'number' ? value_text(row, payload.prev) + ' → ' : '';
      const to = typeof payload.value === 'number' ? value_text(row, payload.value) : '';
      return row.name + ': ' + from + to;
    }
    if (typeof payload.name === 'string') return type.replace(/\..*/, '') + ': ' + payload.name;
    return type || 'change';
  }

  // Rows grouped into areas and sections in table order.
  function layout(rows) {
    const areas = new Map();
    for (const row of rows) {
      const place = place_of(row);
      if (!areas.has(place.area)) areas.set(place.area, new Map());
      const sections = areas.get(place.area);
      if (!sections.has(place.section)) sections.set(place.section, []);
      sections.get(place.section).push(row);
    }
    return areas;
  }

  // One drag, one gesture: begin goes out once, the moves in between are
  // coalesced to the newest value while one is on its way, and end goes out
  // after the last move has been answered.
  class Gesture {
    constructor(send, key) {
      this.send = send;
      this.key = key;
      this.waiting = null;
      this.inflight = Promise.resolve();
      this.ended = false;
      this.opened = this.send('plugin.param-begin', {key});
      this.inflight = this.opened.catch(() => {});
    }

    move(value) {
      if (this.ended) return;
      const first = this.waiting === null;
      this.waiting = value;
      if (!first) return;
      this.inflight = this.inflight.then(() => {
        const v = this.waiting;
        this.waiting = null;
        return this.send('plugin.param-set', {key: this.key, value: v}).catch(() => {});
      });
    }

    end() {
      if (this.ended) return this.inflight;
      this.ended = true;
      this.inflight = this.inflight.then(() => this.send('plugin.param-end', {key: this.key}).catch(() => {}));
      return this.inflight;
    }
  }

  // The voice count is a report the module writes, not a setting: it shows,
  // it is never set, saved or reset from the panel.
  function is_report(row) { return row.key === 'voices_active'; }

  // A patch is the instrument's sound: the plug-in's own settings (the
  // service rows) and its reports stay as they are when one loads.
  function in_patch(row) {
    return row.group !== 'service' && !row.key.startsWith('service.') && !is_report(row);
  }

  // What a patch keeps of the values shown: the instrument's rows only.
  function patch_params(rows, values) {
    const params = {};
    for (const row of rows) {
      if (in_patch(row) && typeof values[row.key] === 'number') params[row.key] = values[row.key];
    }
    return params;
  }

  // The values a loaded patch changes, in table order: a patch written by an
  // earlier page may carry the service rows and the voice count, which are
  // passed over like keys no row has.
  function patch_changes(rows, params, values) {
    const changes = [];
    for (const row of rows) {
      const value = params ? params[row.key] : undefined;
      if (in_patch(row) && typeof value === 'number' && value !== values[row.key]) changes.push([row.key, value]);
    }
    return changes;
  }

  // Whether the sound differs from the one its preset loaded (`base`, the
  // values right after the load): a setting of the plug-in is no edit.
  function preset_edited(rows, base, values) {
    if (!base) return false;
    return rows.some((row) => in_patch(row) && typeof base[row.key] === 'number' && values[row.key] !== base[row.key]);
  }

  function preset_title(name, edited) { return name + (edited ? ' *' : ''); }

  // The preset a step away from the current one, round the list; from none,
  // the first forwards and the last backwards.
  function preset_step(names, current, step) {
    if (names.length === 0) return undefined;
    const at = names.indexOf(current);
    if (at < 0) return names[step > 0 ? 0 : names.length - 1];
    return names[(((at + step) % names.length) + names.length) % names.length];
  }

  // The instance the page shows after a (re)connect: its own while the
  // process still has it; once the module has restarted, its new instance.
  function chosen_instance(listed, current) {
    const ids = (Array.isArray(listed) ? listed : []).map((i) => (i && typeof i === 'object' ? i.instance : i))
      .filter((id) => typeof id === 'string');
    if (ids.includes(current)) return current;
    return ids.length > 0 ? ids[0] : current;
  }

  // What the connection line says: the bootstrap reconnects every second
  // while the socket is gone.
  function connection_text(state) {
    if (!state.available) return 'No control socket: this page runs outside the plug-in window';
    if (state.open) return 'Connected';
    if (state.ever_open) return 'Connection lost: reconnecting…';
    return 'Connecting to the plug-in…';
  }

  // The panel is laid out for the editor's own size and zoomed to the
  // window, but never below the zoom at which its smallest labels stay
  // readable: a smaller window lays the panel out narrower and scrolls.
  const kSmallestZoom = 0.85;
  function panel_scale(base, width, height) {
    if (!(base[0] > 0 && base[1] > 0 && width > 0 && height > 0)) return 1;
    return Math.max(kSmallestZoom, Math.min(width / base[0], height / base[1]));
  }

  // A socket error as the socket words it.
  function error_text(error) {
    if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
    return String(error);
  }

  root.norb44_panel = {
    Gesture, chosen_instance, connection_text, error_text, fixed_text, from_unit, in_patch, is_report, journal_text,
    kSmallestZoom, layout, listed_text, panel_scale, patch_changes, patch_params, place_of, plain_text, preset_edited,
    preset_step, preset_title, row_value, short_label, to_unit, value_text,
  };
})(window);
