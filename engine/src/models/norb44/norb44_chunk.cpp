#include "engine/src/models/norb44/norb44_chunk.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

#include "common/saturating.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/norb44/console/norb44_console.h"
#include "engine/src/models/norb44/layer/norb44_layer_resolve.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/models/norb44/rig/norb44_patterns.h"
#include "engine/src/models/norb44/rig/norb44_rig.h"
#include "engine/src/models/norb44/rig/norb44_workshop.h"
#include "engine/src/models/norb44/sound/norb44_sound_apply.h"

namespace engine {
namespace {

constexpr std::uint64_t kChunkCustomScale = 17;
constexpr std::uint32_t kChunkPeriod = 16;
// The curve of a voice without a modulation record.
constexpr pellam::ControlLanes kChunkNoCurve{};

// The transport at the start of one call.
struct ChunkTransport {
  double tempo = 120.0;
  double position = std::numeric_limits<double>::quiet_NaN();
  bool tempo_positive = false;
  bool advancing = false;
  double clock_tempo = 120.0;  // the tempo the position advances by
};

ChunkTransport chunk_transport(const Norb44State& state) {
  ChunkTransport t;
  t.tempo = state.tempo;
  t.position = std::isfinite(state.position) ? state.position : std::numeric_limits<double>::quiet_NaN();
  t.tempo_positive = t.tempo > 0.0;
  t.advancing = t.tempo_positive && state.playing && std::isfinite(t.position);
  t.clock_tempo = t.tempo >= 1.0 ? t.tempo : 120.0;
  return t;
}

// The song position `pos` samples into the call. The players and the
// modulation read it where they run, not where the call began: a call is a
// piece of a longer block as often as a whole one, and either way the same
// sample must hear the same beat.
double chunk_position_at(const ChunkTransport& t, std::size_t pos, double rate) {
  return t.advancing ? t.position + static_cast<double>(pos) * t.clock_tempo / (60.0 * rate) : t.position;
}

// Four quarter notes to the bar.
double chunk_bar_start(double position) {
  return std::isfinite(position) ? std::floor(0.25 * position) * 4.0 : position;
}

// What one call works with, beside the state.
struct ChunkWork {
  Norb44State& state;
  Norb44ModState& mod;
  const Norb44GlobalSettings& g;
  const Norb44VoiceSettings& voice;
  double rate = 44100.0;
  std::array<Norb44PartGains, 2> gains{};
  std::array<bool, 2> layer_on{};
  std::array<bool, 2> pattern_on{};
  std::array<bool, 2> rack_on{};
  std::array<std::span<float>, 4> buses{};
  std::span<const float> base;
  std::span<double> peaks;
  ChunkTransport transport;
};

// A slot control names a unit when it rounds (half away from zero) to
// anything but 0.
bool chunk_slot_holds_unit(double value) { return saturating_i32(common::round_half_away(value)) != 0; }

// Chain `chain` (0..3) holds a unit in one of its three positions.
bool chunk_chain_holds_unit(const Norb44RackReads& racks, std::size_t chain) {
  for (unsigned position = 0; position < kRackPositions; ++position) {
    if (chunk_slot_holds_unit(racks.slots[chain * kRackPositions + position])) return true;
  }
  return false;
}

VoiceModRecord* chunk_record(Norb44ModState& mod, const PoolVoice& voice) {
  if (voice.mod_record >= mod.records.size()) return nullptr;
  return &mod.records[voice.mod_record];
}

double chunk_max(double a, double b) { return std::fmax(a, b); }

// One voice on the classic path for `length` samples.
void chunk_classic_voice(ChunkWork& w, PoolVoice& voice, std::size_t k, const Norb44PartSettings& settings,
                         const pellam::ControlLanes* curve, double gl, double gr, std::span<float> bus_left,
                         std::span<float> bus_right, std::uint32_t phase) {
  if (curve == nullptr) {
    voice.amp_override.reset();
    // The block form gives the tick loop's samples bit for bit.
    const double peak = norb44_voice_render(voice, settings, w.rate, bus_left.size(), gl, gr, bus_left, bus_right);
    w.peaks[k] = chunk_max(w.peaks[k], peak);
    return;
  }
  for (std::size_t i = 0; i < bus_left.size(); ++i) {
    voice.amp_override = static_cast<double>((*curve)[phase + i]);
    const VoiceTick t = classic_voice_tick(voice, settings, w.rate);
    const double left = classic_filter_tick(settings, t.cutoff_offset, w.rate, voice.filter, 0, t.left,
                                            settings.f_l_cut, settings.f_l_res);
    const double right = classic_filter_tick(settings, t.cutoff_offset, w.rate, voice.filter, 1, t.right,
                                             settings.f_r_cut, settings.f_r_res);
    const double l = left * t.amplitude;
    const double r = right * t.amplitude;
    voice.peak = chunk_max(std::fabs(l), std::fabs(r));
    w.peaks[k] = chunk_max(w.peaks[k], chunk_max(std::fabs(gl * l), std::fabs(gr * r)));
    bus_left[i] += static_cast<float>(gl * l);
    bus_right[i] += static_cast<float>(gr * r);
  }
}

// One voice through its part's layer for `length` (at most 16) samples.
void chunk_layer_voice(ChunkWork& w, PoolVoice& voice, std::size_t k, std::uint8_t part,
                       const Norb44PartSettings& settings, const pellam::ControlLanes* curve, double gl, double gr,
                       std::span<float> bus_left, std::span<float> bus_right, std::uint32_t phase) {
  Norb44State& state = w.state;
  const VoiceModRecord* record = chunk_record(w.mod, voice);
  const LayerParams& params =
      record != nullptr && record->has_layer_params ? record->layer_params : state.layer_params[part];
  if (voice.layer_voice == kNoLayerVoice && !norb44_start_layer_voice(state, voice, part, params, voice.key)) {
    // Every layer voice of the part is held: the voice plays on the classic
    // path until one is free.
    chunk_classic_voice(w, voice, k, settings, curve, gl, gr, bus_left, bus_right, phase);
    return;
  }
  const std::size_t m = bus_left.size();
  // The layer's cutoff takes its lower bound first, then the ceiling, so
  // that at rates whose ceiling is below 20 Hz it stays below Nyquist.
  Norb44LayerOut out;
  const std::span<const float> amp_curve =
      curve != nullptr ? std::span<const float>(*curve).subspan(phase) : std::span<const float>();
  norb44_layer_sub_block(state, voice, settings, part, w.rate, params, amp_curve, m, out);
  for (std::size_t i = 0; i < m; ++i) {
    const double l = static_cast<double>(out.left[i]) * out.amplitude[i] * gl;
    const double r = static_cast<double>(out.right[i]) * out.amplitude[i] * gr;
    w.peaks[k] = chunk_max(w.peaks[k], chunk_max(std::fabs(l), std::fabs(r)));
    bus_left[i] += static_cast<float>(l);
    bus_right[i] += static_cast<float>(r);
  }
}

// Every voice of the pool for one sub-block of `length` samples at bus
// offset `pos`, `phase` samples into the control period.
void render_pool_voices(ChunkWork& w, std::size_t length, std::size_t pos, std::uint32_t phase) {
  Norb44State& state = w.state;
  for (std::size_t k = 0; k < state.voices.size(); ++k) {
    PoolVoice& voice = state.voices[k];
    const std::uint8_t part = voice.part == 0 ? 0 : 1;
    const Norb44PartSettings& settings = voice.settings_copy ? *voice.settings_copy : (part == 0 ? w.g.a : w.g.b);
    // A part with its rack on takes its gains after the rack.
    const double gl = w.rack_on[part] ? 1.0 : w.gains[part].left;
    const double gr = w.rack_on[part] ? 1.0 : w.gains[part].right;
    const VoiceModRecord* record = chunk_record(w.mod, voice);
    const pellam::ControlLanes* curve = nullptr;
    if (settings.aenv_curve && !settings.amp_mode) curve = record != nullptr ? &record->context.monitor : &kChunkNoCurve;
    const std::span<float> bus_left = w.buses[2 * part].subspan(pos, length);
    const std::span<float> bus_right = w.buses[2 * part + 1].subspan(pos, length);
    if (w.layer_on[part] && state.layer_pool) {
      chunk_layer_voice(w, voice, k, part, settings, curve, gl, gr, bus_left, bus_right, phase);
    } else {
      chunk_classic_voice(w, voice, k, settings, curve, gl, gr, bus_left, bus_right, phase);
    }
  }
}

pellam::TransportSnapshot chunk_pattern_transport(const ChunkWork& w, std::size_t pos) {
  const ChunkTransport& t = w.transport;
  pellam::TransportSnapshot s;
  s.tempo = t.tempo;
  s.position = chunk_position_at(t, pos, w.rate);
  s.sample_rate = w.rate;
  s.bar_start = chunk_bar_start(s.position);
  s.numerator = 4;
  s.denominator = 4;
  s.valid = t.tempo_positive ? 1 : 0;
  s.playing = t.advancing ? 1 : 0;
  return s;
}

// The pattern players over `length` samples from `pos`, and their notes
// applied at once: the first 32 note-ons and every note-off, so that no key
// the player lets go stays held.
void chunk_pattern_step(ChunkWork& w, Norb44Rig& rig, std::size_t length, std::size_t pos) {
  Norb44State& state = w.state;
  const pellam::TransportSnapshot transport = chunk_pattern_transport(w, pos);
  for (std::uint8_t part = 0; part < 2; ++part) {
    if (!w.pattern_on[part]) continue;
    std::array<std::uint8_t, pellam::PatternPlayer::kMaxHeld> held{};
    const std::size_t count = pattern_held_notes(state, part, held);
    rig.events.clear();
    rig.players[part].process(w.mod.sample_clock, static_cast<std::uint32_t>(length), transport,
                              std::span<const std::uint8_t>(held.data(), count), rig.events);
    norb44_apply_pattern_events(state, part, rig.events.events(), w.g, w.voice, w.base);
  }
}

// The players over the rest of the control period from the sub-block at
// `pos`, unless an earlier piece ran them over it already. Their notes
// start with the sub-block that hears them, so a piece boundary inside a
// period would otherwise move the period's notes to it, and a host's block
// size would be heard.
void chunk_pattern_period(ChunkWork& w, Norb44Rig& rig, std::uint32_t phase, std::size_t pos) {
  const std::uint64_t clock = w.mod.sample_clock;
  // A mark from before the modulation's clock restarted is far off either
  // way and covers nothing.
  if (rig.players_until > clock && rig.players_until - clock < kChunkPeriod) return;
  const std::uint32_t rest = kChunkPeriod - phase;
  chunk_pattern_step(w, rig, rest, pos);
  rig.players_until = clock + rest;
}

// The control period's modulation: sound-wide, then each voice's record
// (made when missing), glide, routes and layer parameters.
void chunk_modulation_step(ChunkWork& w, std::size_t pos) {
  Norb44State& state = w.state;
  Norb44ModState& mod = w.mod;
  const ChunkTransport& t = w.transport;
  pellam::GlobalBlockInput global;
  global.tempo = t.tempo;
  global.position_beats = chunk_position_at(t, pos, w.rate);
  global.bar_start_beats = chunk_bar_start(global.position_beats);
  global.signature_numerator = 4;
  global.signature_denominator = 4;
  global.transport_valid = t.tempo_positive;
  global.playing = t.advancing;
  global.base = w.base;
  if (state.rig) {
    global.lane_a = state.rig->players[0].mod_value();
    global.lane_b = state.rig->players[1].mod_value();
  }
  mod.plan.eval_global(mod.sample_clock, global);

  std::array<std::uint8_t, kNorb44PoolSize> handles{};
  for (std::size_t k = 0; k < state.voices.size(); ++k) {
    PoolVoice& voice = state.voices[k];
    const std::uint8_t part = voice.part == 0 ? 0 : 1;
    const auto index = static_cast<std::uint8_t>(k);
    if (chunk_record(mod, voice) == nullptr) {
      std::size_t held = 0;
      for (const PoolVoice& other : state.voices) {
        if (other.mod_record != kNoModRecord && held < handles.size()) handles[held++] = other.mod_record;
      }
      const std::optional<std::uint8_t> handle =
          acquire_mod_record(mod, std::span<const std::uint8_t>(handles.data(), held), part == 1);
      if (!handle) continue;
      voice.mod_record = *handle;
      VoiceModRecord& fresh = mod.records[*handle];
      fresh.glide = Glide::resting(static_cast<float>(voice.key));
      begin_voice_note(mod, fresh, w.base, static_cast<float>(voice.velocity), static_cast<float>(voice.key), index,
                       static_cast<std::uint32_t>(voice.serial));
      if (!voice.gate) release_voice_context(mod, fresh);
    }
    VoiceModRecord& record = mod.records[voice.mod_record];
    if (w.voice.glide_time > 0.0f || record.glide.position < record.glide.length) {
      voice.pitch = static_cast<double>(record.glide.advance(kChunkPeriod));
    } else {
      voice.pitch = voice.key;
      record.glide.rest_at(static_cast<float>(voice.key));
    }
    pellam::VoiceBlockInput input;
    input.base = w.base;
    input.velocity = static_cast<float>(voice.velocity);
    input.note = static_cast<float>(voice.key);
    mod.plan.eval_voice(mod.sample_clock, record.context, input, record.layer);
    const Norb44PartSettings& row = part == 0 ? w.g.a : w.g.b;
    Norb44PartSettings routed = apply_voice_routes(mod, record, part, row, w.voice, voice.pitch);
    routed.aenv_curve = row.aenv_curve;
    voice.settings_copy = routed;
    if (w.layer_on[part] && !record.layer.touched.empty()) {
      std::optional<std::array<float, 3>> pitch_override;
      if (w.voice.pitch_snap) {
        pitch_override = source_pitch_offsets(mod, part, w.base, record.layer.values, w.voice, voice.pitch);
      }
      resolve_layer_params(record.layer_params, w.base, record.layer.values, part, w.rate, pitch_override);
      record.has_layer_params = true;
    } else {
      record.has_layer_params = false;
    }
  }
}

}  // namespace

void norb44_apply_pattern_events(Norb44State& state, std::uint8_t part, std::span<const pellam::BlockEvent> events,
                                 const Norb44GlobalSettings& g, const Norb44VoiceSettings& voice,
                                 std::span<const float> base) {
  std::size_t started = 0;
  for (const pellam::BlockEvent& entry : events) {
    const pellam::PatternEvent& event = entry.event;
    if (event.kind == pellam::kPatternNoteOn) {
      if (started >= kNorb44EventsApplied) continue;
      ++started;
      start_note_voices(state, static_cast<double>(event.note), g.mode, g.part_detune, voice,
                        Norb44Parts{{part, 0}, 1}, base, static_cast<double>(event.velocity));
    } else if (event.kind == pellam::kPatternNoteOff) {
      release_part_key(state, part, static_cast<double>(event.note));
    }
  }
}

void norb44_chunk_routes(const Norb44PathReads& reads, Norb44ChunkReads& out) {
  std::array<double, kNorb44ModSlots> sources{};
  std::array<double, kNorb44ModSlots> destinations{};
  for (std::size_t i = 0; i < kNorb44ModSlots; ++i) {
    sources[i] = reads.routes[i].source;
    destinations[i] = reads.routes[i].destination;
    out.amounts[i] = reads.routes[i].amount;
  }
  out.signature = norb44_route_signature(sources, destinations, reads.curves);
}

void norb44_update_routes(Norb44State& state, std::span<const Control> controls,
                          const Norb44RouteSignature& signature) {
  Norb44ModState& mod = *state.mod;
  // Offline the workshop compiles in place; in real time it hands the
  // compile to its worker and installs the finished one here, between
  // control periods, the previous routes playing until then.
  if (state.workshop) {
    (void)state.workshop->compile_routes(mod, signature);
    return;
  }
  if (!routes_changed(mod, signature)) return;
  Norb44RouteCompile compile =
      compile_route_set(signature, controls, mod.curves ? *mod.curves : *empty_curve_set_ref());
  // Without a workshop nothing runs beside this thread: the old plan goes
  // here.
  (void)install_route_compile(mod, compile);
}

void norb44_render_chunk(Norb44State& state, const EngineDesign& design, const Norb44ChunkReads& reads,
                         Norb44GlobalSettings g, std::span<float> out_left, std::span<float> out_right) {
  assert(state.mod && "built by process");
  const std::size_t n = std::min({out_left.size(), out_right.size(), state.buses[0].size()});
  Norb44ModState& mod = *state.mod;

  Norb44VoiceSettings voice = reads.voice;
  if (saturating_i32(common::round_half_away(reads.key_scale)) == static_cast<std::int32_t>(kChunkCustomScale)) {
    const auto root = static_cast<std::uint32_t>(read_position(voice.key_root, 0, 11));
    const std::uint16_t mask = state.sound ? state.sound->patterns.scale_mask : 0;
    voice.scale = pellam::scale_pitch_mask(root, static_cast<std::uint32_t>(kChunkCustomScale), mask);
  }
  quick_controls_to_settings(g, voice);

  ChunkWork w{state, mod, g, voice, norb44_rate(state), {}, {}, {}, {}, {}, {}, {}, {}};
  const auto [gains_a, gains_b] = norb44_part_gains(g);
  w.gains = {gains_a, gains_b};
  for (std::size_t k = 0; k < w.buses.size(); ++k) {
    w.buses[k] = std::span<float>(state.buses[k]).first(n);
    std::ranges::fill(w.buses[k], 0.0f);
  }

  // B: the base values with the quick controls applied.
  const std::span<float> base = std::span<float>(state.chunk.base).first(reads.base.size());
  std::ranges::copy(reads.base, base.begin());
  apply_quick_controls(mod, base);
  w.base = base;
  norb44_update_routes(state, design.controls, reads.signature);
  refresh_route_amounts(mod, reads.amounts);

  const std::array<bool, 2> reached{mod.layer_a_reached, mod.layer_b_reached};
  for (std::uint8_t part = 0; part < 2; ++part) {
    w.layer_on[part] = reads.layer_in_use[part] || (reached[part] && reads.pellam_stage);
    if (w.layer_on[part]) resolve_layer_params(state.layer_params[part], base, {}, part, w.rate, std::nullopt);
  }
  state.layer_filter1 = reads.filter1;
  w.transport = chunk_transport(state);
  // The Sound's tables stay alive for the call even if a Sound command
  // lands meanwhile.
  const PreparedSoundRef sound = state.sound;

  // A convolution unit the worker finished is placed before the rig
  // prepares.
  norb44_take_conv_unit(state);
  if (state.rig) {
    Norb44Rig& rig = *state.rig;
    const pellam::BankView bank{base, {}};
    for (std::uint8_t part = 0; part < 2; ++part) {
      rig.players[part].apply_settings(read_pattern_settings(rig.row_refs[part], bank));
      rig.players[part].set_quantiser(voice.scale);
      w.rack_on[part] = chunk_chain_holds_unit(reads.racks, part);
      w.pattern_on[part] = reads.racks.pattern_on[part] >= 0.5;
    }
  }
  std::ranges::fill(state.chunk.peaks, 0.0);
  w.peaks = state.chunk.peaks;

  for (std::size_t pos = 0; pos < n;) {
    const auto phase = static_cast<std::uint32_t>(mod.sample_clock % kChunkPeriod);
    const std::size_t length = std::min<std::size_t>(n - pos, kChunkPeriod - phase);
    if (w.pattern_on[0] || w.pattern_on[1]) {
      assert(state.rig && "arps need the effects rig");
      chunk_pattern_period(w, *state.rig, phase, pos);
    }
    if (phase == 0) chunk_modulation_step(w, pos);
    render_pool_voices(w, length, pos, phase);
    mod.sample_clock += length;
    pos += length;
  }

  // The next piece of the block starts where this one ended; the next block
  // sets the position afresh.
  state.position = chunk_position_at(w.transport, n, w.rate);

  for (std::size_t k = 0; k < state.voices.size(); ++k) state.voices[k].peak = w.peaks[k];
  const std::span<float> global = std::span<float>(state.chunk.global).first(mod.plan.layer.values.size());
  std::ranges::copy(mod.plan.layer.values, global.begin());
  const pellam::BankView bank{base, global};

  ConsoleFeed feed;
  feed.bank = bank;
  feed.tempo = w.transport.tempo;
  feed.send_a = static_cast<float>(reads.racks.layer_sends[0]);
  feed.send_b = static_cast<float>(reads.racks.layer_sends[1]);
  if (state.rig) {
    Norb44Rig& rig = *state.rig;
    const pellam::FxContext context = norb44_rack_context(rig, base, w.transport.tempo);
    for (std::uint8_t part = 0; part < 2; ++part) {
      if (!w.rack_on[part]) continue;
      norb44_run_part_rack(rig, part, bank, context, w.buses[2 * part], w.buses[2 * part + 1], w.gains[part].left,
                           w.gains[part].right);
    }
    // A 32-bit send above 0: anything from 2^-150 up.
    const bool sending = feed.send_a > 0.0f || feed.send_b > 0.0f;
    feed.aux_on = sending && chunk_chain_holds_unit(reads.racks, 2);
    feed.master_on = chunk_chain_holds_unit(reads.racks, 3);
  }
  const float tilt = static_cast<float>(voice.quick_tone * 6.0);
  norb44_console_render(state, design, g, {w.buses[0], w.buses[1], w.buses[2], w.buses[3]}, n, tilt,
                        out_left.first(n), out_right.first(n), &feed, state.rig.get());
}

}  // namespace engine
