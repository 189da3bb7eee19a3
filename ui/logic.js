// The panel's own rules, kept apart from the page so that they can be
// checked in a browser without a socket: how a value reads, where a row is
// laid out, how a drag becomes one gesture and what the connection line says.
// Classic scripts, not modules: a web view's custom scheme need not serve
// module scripts, which are fetched under CORS rules.

(function (root) {
  'use strict';

  // A number as the module writes it: `digits` places, then without trailing
  // zeros or a bare point.
  function fixed_text(value, digits) {
    if (!Number.isFinite(value)) return Number.isNaN(value) ? 'NaN' : (value > 0 ? 'inf' : '-inf');
    let text = value.toFixed(digits);
    if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
    if (text === '-0') text = '0';
    return text;
  }

  function signed_text(value, digits) { return (value > 0 ? '+' : '') + fixed_text(value, digits); }

  // A unit the module has no texts for: a whole number as an integer,
  // anything else with three places kept.
  function plain_text(value) {
    if (Number.isInteger(value) && Math.abs(value) < 1e9) return String(value === 0 ? 0 : value);
    return Number.isFinite(value) ? value.toFixed(3) : fixed_text(value, 0);
  }

  // The socket's value texts of a choice or switch row, by position; none
  // when the row brings none.
  function listed_text(row, value) {
    if (!Array.isArray(row.texts)) return undefined;
    const at = row.kind === 'toggle' ? (value >= 0.5 ? 1 : 0) : Math.round(value) - Math.ceil(row.min);
    return typeof row.texts[at] === 'string' ? row.texts[at] : undefined;
  }

  const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

  function note_name(note) {
    const n = Math.round(note);
    return NOTE_NAMES[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 1);
  }

  // How the instrument shares the keyboard between its parts, by position.
  const MODES = ['SINGLE', 'DUAL', 'SPLIT'];

  // A list or switch reads as the module's own text of its value; a range
  // reads as the module writes it for its unit (the socket sends no text per
  // value), with the unit after a plain number and a note by its name.
  function value_text(row, value) {
    const listed = listed_text(row, value);
    if (listed !== undefined) return listed;
    if (row.kind === 'toggle') return value >= 0.5 ? 'On' : 'Off';
    if (row.key === 'mode' && MODES[Math.round(value)]) return MODES[Math.round(value)];
    if (row.kind === 'choice') return String(Math.round(value) + 1) + ' / ' + String(row.steps + 1);
    switch (row.unit) {
      case 'Hz':
        return Math.abs(value) >= 1000 ? fixed_text(value / 1000, 2) + ' kHz' : fixed_text(value, 1) + ' Hz';
      case 's':
        return Math.abs(value) < 1 ? fixed_text(value * 1000, 1) + ' ms' : fixed_text(value, 2) + ' s';
      case 'ms':
        return Math.abs(value) >= 1000 ? fixed_text(value / 1000, 2) + ' s' : fixed_text(value, 1) + ' ms';
      case 'dB':
        return signed_text(value, 1) + ' dB';
      case 'note':
        return note_name(value);
      case '':
        return plain_text(value);
      default:
        return plain_text(value) + ' ' + row.unit;
    }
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
    MODES, Gesture, connection_text, error_text, fixed_text, from_unit, journal_text, kSmallestZoom, layout,
    listed_text, note_name, panel_scale, place_of, plain_text, short_label, to_unit, value_text,
  };
})(window);
