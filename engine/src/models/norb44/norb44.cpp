#include "engine/src/models/norb44/norb44.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/models/norb44/console/norb44_console.h"
#include "engine/src/models/norb44/layer/norb44_layer_resolve.h"
#include "engine/src/models/norb44/rig/norb44_rig.h"
#include "engine/src/models/norb44/rig/norb44_workshop.h"
#include "engine/src/models/norb44/sound/norb44_sound_apply.h"
#include "engine/src/models/norb44/voice/norb44_voice.h"

namespace engine {
namespace {

// The two parts' filter-1 controls the layers read, in one fixed order (see
// Norb44BindingRead).
template <class Read>
std::array<Norb44LayerFilterControls, 2> norb44_map_layer_filter1(Read& read) {
  std::array<Norb44LayerFilterControls, 2> out;
  for (std::size_t part = 0; part < 2; ++part) {
    const std::string_view prefix = part == 0 ? "a" : "b";
    out[part].drive = read(prefix, "f1_drive");
    out[part].var = read(prefix, "f1_var");
    out[part].fm = read(prefix, "f1_fm");
  }
  return out;
}

// One voice through its part's layer: sixteen samples (or what is left) at
// a time. Returns the voice's peak.
double norb44_layer_voice_render(Norb44State& state, PoolVoice& voice, const Norb44PartSettings& settings,
                                 std::uint64_t part, double rate, const Norb44PartGains& gains,
                                 std::span<float> bus_left, std::span<float> bus_right) {
  const LayerParams& params = state.layer_params[part];
  const std::size_t n = std::min(bus_left.size(), bus_right.size());
  Norb44LayerOut out;
  double peak = 0.0;
  for (std::size_t at = 0; at < n; at += kLayerSubBlock) {
    const std::size_t m = std::min(kLayerSubBlock, n - at);
    norb44_layer_sub_block(state, voice, settings, static_cast<std::uint8_t>(part), rate, params, {}, m, out);
    for (std::size_t j = 0; j < m; ++j) {
      const auto l = static_cast<float>(static_cast<double>(out.left[j]) * out.amplitude[j] * gains.left);
      const auto r = static_cast<float>(static_cast<double>(out.right[j]) * out.amplitude[j] * gains.right);
      bus_left[at + j] += l;
      bus_right[at + j] += r;
      peak = std::max({peak, static_cast<double>(std::fabs(l)), static_cast<double>(std::fabs(r))});
    }
  }
  voice.peak = peak;
  return peak;
}

void plain_render(Norb44State& state, const EngineDesign& design, const Norb44GlobalSettings& g,
                  std::span<float> left, std::span<float> right) {
  assert(std::min(left.size(), right.size()) <= state.buses[0].size());
  // Callers render in passes no longer than the buses; anything past them
  // would be silence.
  const std::size_t n = std::min({left.size(), right.size(), state.buses[0].size()});
  std::fill(left.begin() + static_cast<std::ptrdiff_t>(n), left.end(), 0.0f);
  std::fill(right.begin() + static_cast<std::ptrdiff_t>(n), right.end(), 0.0f);
  std::array<std::span<float>, 4> buses;
  for (std::size_t k = 0; k < buses.size(); ++k) {
    buses[k] = std::span<float>(state.buses[k]).first(n);
    std::ranges::fill(buses[k], 0.0f);
  }
  const auto [gains_a, gains_b] = norb44_part_gains(g);
  const double rate = norb44_rate(state);
  const auto settings_of = [&](const PoolVoice& voice, std::uint64_t part) -> const Norb44PartSettings& {
    return voice.settings_copy ? *voice.settings_copy : (part == 0 ? g.a : g.b);
  };
  const auto job = [&](PoolVoice& voice) {
    const std::uint64_t part = voice.part == 0 ? 0 : 1;
    const Norb44PartGains& gains = part == 0 ? gains_a : gains_b;
    return Norb44VoiceRender{voice, settings_of(voice, part), gains.left, gains.right, buses[2 * part],
                             buses[2 * part + 1]};
  };
  // A voice of a part whose layer plays goes through a layer voice; the
  // others render as before. A part's buses take its voices in pool order
  // either way, as the layer is on or off for the whole part.
  const auto layered = [&](PoolVoice& voice) {
    const std::uint64_t part = voice.part == 0 ? 0 : 1;
    if (!state.layer_pool || !state.layer_on[part]) return false;
    return voice.layer_voice != kNoLayerVoice ||
           norb44_start_layer_voice(state, voice, static_cast<std::uint8_t>(part), state.layer_params[part],
                                    voice.pitch);
  };
  // The others two at a time in pool order: their filters overlap, the
  // buses come out as from one voice after another.
  auto& voices = state.voices;
  PoolVoice* waiting = nullptr;
  for (PoolVoice& voice : voices) {
    if (layered(voice)) {
      const std::uint64_t part = voice.part == 0 ? 0 : 1;
      norb44_layer_voice_render(state, voice, settings_of(voice, part), part, rate, part == 0 ? gains_a : gains_b,
                                buses[2 * part], buses[2 * part + 1]);
    } else if (waiting == nullptr) {
      waiting = &voice;
    } else {
      norb44_voice_render_pair(job(*waiting), job(voice), rate, n);
      waiting = nullptr;
    }
  }
  if (waiting != nullptr) {
    const Norb44VoiceRender last = job(*waiting);
    norb44_voice_render(last.voice, last.settings, rate, n, last.gain_left, last.gain_right, last.bus_left,
                        last.bus_right);
  }
  norb44_console_render(state, design, g, {buses[0], buses[1], buses[2], buses[3]}, n, 0.0f,
                        left.first(n), right.first(n));
}

// The rig for the racks and patterns: a spare built off the audio thread
// when the worker has one, else built here. Set up as a new rig is: the
// applied Sound's patterns and its convolution material.
void norb44_start_rig(Norb44State& state) {
  std::unique_ptr<Norb44Rig> rig = state.workshop ? state.workshop->take_rig(norb44_rate(state)) : nullptr;
  // Only a toggle faster than the worker finds no spare.
  if (!rig) rig = std::make_unique<Norb44Rig>(norb44_rate(state));
  if (state.sound) {
    rig->players[0].load_patterns(state.sound->patterns.patterns_a);
    rig->players[1].load_patterns(state.sound->patterns.patterns_b);
  }
  state.rig = std::move(rig);
  // The Sound's convolution material, as a new rig takes it.
  refresh_materials(state);
}

// The plain path takes over: the rig and the modulation state go (parked
// for the next switch back in real time, else to the worker, which frees
// them), and every voice plays on at its key.
void norb44_retire_full_path(Norb44State& state) {
  if (state.rig) {
    if (state.workshop) {
      state.workshop->retire_rig(std::move(state.rig));
    } else {
      state.rig.reset();
    }
  }
  if (state.mod) teardown_mod_state(state);
}

// The full path's pieces of one block: at most 512 frames each while the
// racks are in use, else the whole block at once.
void norb44_full_pieces(Norb44State& state, const EngineDesign& design, const Norb44ChunkReads& reads,
                        const Norb44GlobalSettings& g, bool effects, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  const std::size_t piece = effects ? kNorb44RackPiece : std::max<std::size_t>(n, 1);
  for (std::size_t at = 0; at < n; at += piece) {
    const std::size_t m = std::min(piece, n - at);
    norb44_render_chunk(state, design, reads, g, left.subspan(at, m), right.subspan(at, m));
  }
}

}  // namespace

bool norb44_start_layer_voice(Norb44State& state, PoolVoice& voice, std::uint8_t part, const LayerParams& params,
                              double pitch) {
  LayerHandleSet in_use;
  for (const PoolVoice& other : state.voices) in_use.insert(other.layer_voice);
  const std::optional<std::uint8_t> handle = state.layer_pool->acquire(part, in_use);
  if (!handle) return false;
  voice.layer_voice = *handle;
  LayerVoice& layer = state.layer_pool->voice(*handle);
  NoteEvent event;
  event.pitch = static_cast<float>(pitch);
  event.velocity = static_cast<float>(voice.velocity);
  event.serial = static_cast<std::uint32_t>(voice.serial);
  // Wraps by design; bit 0 keeps the seed odd.
  event.id = (static_cast<std::uint32_t>(voice.serial) * 2654435761u) | 1u;
  event.group = 0;
  event.onset = params.filters.onset;
  event.part = layer.layer();
  layer.note_on(event, params.filters.onset);
  if (!voice.gate) layer.note_off();
  return true;
}

void norb44_layer_sub_block(Norb44State& state, PoolVoice& voice, const Norb44PartSettings& settings,
                            std::uint8_t part, double rate, const LayerParams& params,
                            std::span<const float> amp_curve, std::size_t frames, Norb44LayerOut& out) {
  const std::size_t m = std::min(frames, kLayerSubBlock);
  std::array<float, kLayerSubBlock> in_left{};
  std::array<float, kLayerSubBlock> in_right{};
  double cutoff_offset = 0.0;
  double pitch = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    if (amp_curve.empty()) {
      voice.amp_override.reset();
    } else {
      voice.amp_override = static_cast<double>(amp_curve[std::min(j, amp_curve.size() - 1)]);
    }
    const VoiceTick t = classic_voice_tick(voice, settings, rate);
    in_left[j] = static_cast<float>(t.left);
    in_right[j] = static_cast<float>(t.right);
    out.amplitude[j] = t.amplitude;
    if (j == 0) {
      cutoff_offset = t.cutoff_offset;
      pitch = t.pitch;
    }
  }
  const VoiceFilterSettings filter = layer_filter_settings(settings, state.layer_filter1[part], cutoff_offset, rate);
  state.layer_pool->voice(voice.layer_voice)
      .render(std::span(in_left).first(m), std::span(in_right).first(m), pitch, params, filter,
              std::span(out.left).first(m), std::span(out.right).first(m));
  // The Sound's own mixer for the layer, after everything the layer voice
  // does; without a Sound the layer plays as its controls make it.
  if (state.sound) {
    const LayerMix& mix = state.layer_mix[part == 0 ? 0 : 1];
    for (std::size_t j = 0; j < m; ++j) {
      out.left[j] *= mix.left;
      out.right[j] *= mix.right;
    }
  }
}

std::uint8_t layer_filter_type_code(std::uint64_t f_type) {
  constexpr std::array<std::uint8_t, 3> kMorphModes = {6, 8, 7};
  if (f_type < kMorphModes.size()) return kMorphModes[f_type];
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(f_type - 3, 17));
}

VoiceFilterSettings layer_filter_settings(const Norb44PartSettings& part,
                                          const Norb44LayerFilterControls& filter1,
                                          double cutoff_offset, double sample_rate) {
  VoiceFilterSettings s;
  // The lower bound first, then the upper: at a rate whose 0.45 ceiling is
  // below 20 Hz the ceiling wins, and the filter stays below Nyquist.
  const double cutoff = std::exp2(cutoff_offset) * part.f_cutoff;
  s.cutoff = static_cast<float>(std::min(std::max(cutoff, 20.0), 0.45 * sample_rate));
  s.res = static_cast<float>(part.f_res);
  s.drive = static_cast<float>(filter1.drive / 24.0);
  s.var = part.f_type <= 2 ? (part.f_slope ? 1.0f : 0.0f) : static_cast<float>(filter1.var);
  s.fm = static_cast<float>(filter1.fm * 4.0);
  s.cut_left = static_cast<float>(part.f_l_cut);
  s.cut_right = static_cast<float>(part.f_r_cut);
  s.res_left = static_cast<float>(part.f_l_res);
  s.res_right = static_cast<float>(part.f_r_res);
  s.type = layer_filter_type_code(part.f_type);
  return s;
}

FilterTypeSet layer_filter1_types(std::uint32_t features) {
  FilterTypeSet types;
  const std::uint64_t last = build_feature_on(features, "filter_types") ? 20 : 2;
  for (std::uint64_t f_type = 0; f_type <= last; ++f_type) types.insert(layer_filter_type_code(f_type));
  return types;
}

std::pair<Norb44PartGains, Norb44PartGains> norb44_part_gains(const Norb44GlobalSettings& g) {
  const bool any_solo = g.a.solo || g.b.solo;
  const auto audible = [any_solo](const Norb44PartSettings& p) {
    return !p.mute && (!any_solo || p.solo);
  };
  const double ga = audible(g.a) ? (1.0 - std::max(g.balance, 0.0)) * g.a.level * 0.35 : 0.0;
  const double gb = audible(g.b) ? (1.0 + std::min(g.balance, 0.0)) * g.b.level * 0.35 : 0.0;
  const auto panned = [](double gain, double pan) {
    return Norb44PartGains{gain * (1.0 - std::max(pan, 0.0)), gain * (1.0 + std::min(pan, 0.0))};
  };
  return {panned(ga, g.a.pan), panned(gb, g.b.pan)};
}

void norb44_plain_render(Norb44State& state, const EngineDesign& design, const Norb44GlobalSettings& g,
                         std::span<float> left, std::span<float> right) {
  norb44_retire_full_path(state);
  plain_render(state, design, g, left, right);
}

std::pair<std::vector<float>, std::vector<float>> norb44_render(Norb44State& state,
                                                                const EngineDesign& design,
                                                                std::size_t frames,
                                                                const ControlValues& values) {
  const ControlValues c = apply_xy_pad(norb44_control_values(design, values), state, design);
  state.layer_mix = xy_layer_mix(state, design, norb44_control_values(design, values));
  const Norb44GlobalSettings g = norb44_global_settings(design, c);
  const Norb44PathReads path = norb44_path_reads(design, c);
  const bool effects = norb44_racks_wanted(has_model_component(design, "MODEL_NORB44_EFFECTS"), path.racks);
  const bool full =
      norb44_modulation_in_use(has_model_component(design, "MODEL_NORB44_MODULATION"), path) || effects || state.sound;
  Norb44MapRead read{design.controls, c};
  state.layer_filter1 = norb44_map_layer_filter1(read);
  for (std::uint8_t part = 0; part < 2; ++part) {
    state.layer_on[part] = state.layer_pool && pellam_layer_in_use(design, c, part);
  }
  std::vector<float> base = pellam_base_values(design, c);
  if (state.layer_on[0] || state.layer_on[1]) {
    for (std::uint8_t part = 0; part < 2; ++part) {
      if (state.layer_on[part]) {
        resolve_layer_params(state.layer_params[part], base, {}, part, norb44_rate(state), std::nullopt);
      }
    }
  }
  Norb44ChunkReads reads;
  if (full) {
    base = norb44_full_base_values(design, c, nullptr);
    std::vector<float> note_base = base;
    pellam::build_quick_map(pellam::param_table_view()).apply(base, note_base);
    ensure_mod_state(state, note_base);
    if (effects && !state.rig) norb44_start_rig(state);
    reads.voice = path.voice;
    reads.key_scale = control_value(design.controls, "key_scale", c);
    reads.filter1 = state.layer_filter1;
    for (std::uint8_t part = 0; part < 2; ++part) reads.layer_in_use[part] = pellam_layer_in_use(design, c, part);
    reads.pellam_stage = has_model_component(design, "MODEL_NORB44_PELLAM");
    reads.racks = path.racks;
    norb44_chunk_routes(path, reads);
    reads.base = base;
  }
  std::vector<float> left(frames, 0.0f);
  std::vector<float> right(frames, 0.0f);
  const std::size_t block = std::max<std::size_t>(state.buses[0].size(), 1);
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    const auto l = std::span(left).subspan(at, n);
    const auto r = std::span(right).subspan(at, n);
    if (full) {
      norb44_full_pieces(state, design, reads, g, effects, l, r);
    } else {
      norb44_plain_render(state, design, g, l, r);
    }
  }
  return {std::move(left), std::move(right)};
}

// ---- the model ----

namespace {

// The quick controls' bindings depend on the process-wide parameter table
// alone: found once for every instance.
const pellam::QuickMap& shared_quick_map() {
  static const pellam::QuickMap map = pellam::build_quick_map(pellam::param_table_view());
  return map;
}

}  // namespace

Norb44Model::Norb44Model(const EngineDesign& design, const TrimmedSlots& values, std::optional<double> host_rate)
    : state(norb44_state_unstaged(kMaxRenderFrames)),
      settings_slots_(design, values),
      path_slots_(design, values),
      filter1_types_(layer_filter1_types(design.build_features)),
      xy_(design, values) {
  // Both tables now, off the audio thread: a missing row fails the build
  // here rather than in a render.
  (void)layer_row_table(0);
  (void)layer_row_table(1);
  pellam_slots_ = PellamControlSlots(design, values);
  Norb44BindingRead bind{design, values, filter1_slots_};
  (void)norb44_map_layer_filter1(bind);
  base_values_.assign(pellam::param_table().size(), 0.0f);
  Norb44BindingRead chunk{design, values, chunk_slots_};
  (void)chunk("key_scale");
  for (const Norb44AmpEnvRow& entry : norb44_amp_env_rows()) (void)chunk(entry.control);
  quick_ = shared_quick_map();
  pellam_stage_ = has_model_component(design, "MODEL_NORB44_PELLAM");
  full_base_ = pellam_base_values(design, {});
  note_base_ = full_base_;
  make_layer_pool(host_rate.value_or(44100.0));
  pool_unplayed_ = host_rate.has_value();
  stock_layers(values);
  state.workshop = std::make_shared<Norb44Workshop>(design.controls);
}

void Norb44Model::make_layer_pool(double sample_rate) {
  // The voices' handles point into the pool that goes.
  for (PoolVoice& voice : state.voices) voice.layer_voice = kNoLayerVoice;
  state.layer_pool = std::make_unique<LayerVoicePool>(static_cast<float>(sample_rate), filter1_types_);
  // The applied Sound's tables and materials, or none.
  norb44_pool_sound_inputs(state);
  for (std::uint8_t part = 0; part < 2; ++part) {
    if (stock_wanted_[part]) state.layer_pool->prepare_stock(part, *stock_wanted_[part]);
  }
}

void Norb44Model::stock_layers(const TrimmedSlots& values) {
  bool read = false;
  for (std::uint8_t part = 0; part < 2; ++part) {
    if (!pellam_slots_.layer_in_use(values, part)) continue;
    if (!read) pellam_slots_.base_values(values, base_values_);
    read = true;
    if (!stock_wanted_[part]) stock_wanted_[part].emplace();
    resolve_layer_params(*stock_wanted_[part], base_values_, {}, part, state.layer_pool->base_rate(),
                         std::nullopt);
    state.layer_pool->prepare_stock(part, *stock_wanted_[part]);
  }
}

void Norb44Model::read_layers(const TrimmedSlots& values) {
  Norb44SlotRead read{filter1_slots_, values};
  state.layer_filter1 = norb44_map_layer_filter1(read);
  bool read_base = false;
  for (std::uint8_t part = 0; part < 2; ++part) {
    state.layer_on[part] = pellam_slots_.layer_in_use(values, part);
    if (!state.layer_on[part]) continue;
    if (!read_base) pellam_slots_.base_values(values, base_values_);
    read_base = true;
    resolve_layer_params(state.layer_params[part], base_values_, {}, part, norb44_rate(state), std::nullopt);
  }
}

void Norb44Model::prepare(double sample_rate) {
  state.console = norb44_console_new(sample_rate, kMaxRenderFrames);
  // Every note-on stores the host's rate; storing it now as well changes
  // nothing that sounds (no voice plays before a note, and the effects
  // stage hears only silence), but lets the first block take the stage
  // just prepared instead of building one for 44,100 on the audio thread.
  state.sample_rate = sample_rate;
  if (!pool_unplayed_ || state.layer_pool->base_rate() != static_cast<float>(sample_rate)) {
    make_layer_pool(sample_rate);
  }
  pool_unplayed_ = false;
  state.workshop->prepare(sample_rate);
}

std::shared_ptr<ModelWorker> Norb44Model::worker() { return state.workshop; }

void Norb44Model::controls_changed(ModelContext& context) { stock_layers(context.core.values); }

void Norb44Model::read_full_base(const TrimmedSlots& values) {
  pellam_slots_.base_values(values, full_base_);
  Norb44SlotRead read{chunk_slots_, values};
  (void)read("key_scale");
  for (const Norb44AmpEnvRow& entry : norb44_amp_env_rows()) {
    const double value = read(entry.control);
    if (entry.row < full_base_.size()) full_base_[entry.row] = static_cast<float>(value);
  }
  // The quick map writes only the rows it rescales: the rest of the notes'
  // values follow the base values through the copy.
  std::ranges::copy(full_base_, note_base_.begin());
  quick_.apply(note_base_, note_base_);
}

void Norb44Model::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  const TrimmedSlots& values = apply_xy_pad(xy_, state, context.core.values);
  const Norb44GlobalSettings settings = norb44_global_settings(settings_slots_, values);
  const Norb44PathReads reads = path_slots_.reads(values);
  const bool full = norb44_modulation_in_use(path_slots_.modulation_stage(), reads) ||
                    norb44_racks_wanted(path_slots_.effects_stage(), reads.racks) || state.sound;
  if (!full) {
    norb44_note_on(state, note, sample_rate, settings, false);
    return;
  }
  if (sample_rate > 0.0 && std::isfinite(sample_rate)) state.sample_rate = sample_rate;
  read_full_base(values);
  ensure_mod_state(state, note_base_);
  const std::array<bool, 2> pattern_on{reads.racks.pattern_on[0] >= 0.5, reads.racks.pattern_on[1] >= 0.5};
  norb44_note_on_full(state, note, sample_rate, settings, Norb44FullNote{reads.voice, pattern_on, note_base_});
}

void Norb44Model::note_off(ModelContext& context, double note) {
  const TrimmedSlots& values = apply_xy_pad(xy_, state, context.core.values);
  const Norb44PathReads reads = path_slots_.reads(values);
  if (state.mod) read_full_base(values);
  const std::array<bool, 2> pattern_on{reads.racks.pattern_on[0] >= 0.5, reads.racks.pattern_on[1] >= 0.5};
  norb44_note_off_full(state, note, &reads.voice, pattern_on, note_base_);
}

void Norb44Model::all_notes_off(ModelContext& /*context*/) { norb44_all_notes_off(state); }

PreparedSoundRef Norb44Model::apply_sound(PreparedSoundRef record) {
  return norb44_take_sound(state, std::move(record));
}

void Norb44Model::stock_for_sound(const PreparedSound* record) {
  if (state.layer_pool) stock_layers_for_sound(*state.layer_pool, record, stock_wanted_);
}

std::uint64_t Norb44Model::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void Norb44Model::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  constexpr double kNoPosition = std::numeric_limits<double>::quiet_NaN();
  if (const auto& host = context.host_clock) {
    state.tempo = host->tempo;
    state.position = host->position_valid ? host->position : kNoPosition;
    state.playing = host->position_valid;
  } else {
    state.tempo = core.effective_tempo().tempo;
    state.position = core.clock.running ? pass.beat_before : kNoPosition;
    state.playing = core.clock.running;
  }
  core.advance(pass.left.size(), pass.beats_per_sample);
  // Under an applied Sound with the pad on, the pad's blend over the values
  // in force: everything below reads these.
  const TrimmedSlots& values = apply_xy_pad(xy_, state, core.values);
  state.layer_mix = xy_.layer_mix(state, core.values);
  read_layers(values);
  BlockReads& block = block_reads_;
  if (!block.valid || block.revision != values.revision()) {
    block.settings = norb44_global_settings(settings_slots_, values);
    block.path = path_slots_.reads(values);
    block.effects = norb44_racks_wanted(path_slots_.effects_stage(), block.path.racks);
    block.modulation = norb44_modulation_in_use(path_slots_.modulation_stage(), block.path);
    block.revision = values.revision();
    block.valid = true;
  }
  if (block.modulation || block.effects || state.sound) {
    full_render(context.design, values, block.settings, block.path, block.effects, pass.left, pass.right);
  } else {
    norb44_plain_render(state, context.design, block.settings, pass.left, pass.right);
  }
}

void Norb44Model::full_render(const EngineDesign& design, const TrimmedSlots& values,
                              const Norb44GlobalSettings& settings, const Norb44PathReads& path, bool effects,
                              std::span<float> left, std::span<float> right) {
  read_full_base(values);
  ensure_mod_state(state, note_base_);
  if (effects && !state.rig) norb44_start_rig(state);
  Norb44ChunkReads reads;
  reads.voice = path.voice;
  Norb44SlotRead read{chunk_slots_, values};
  reads.key_scale = read("key_scale");
  reads.filter1 = state.layer_filter1;
  for (std::uint8_t part = 0; part < 2; ++part) reads.layer_in_use[part] = pellam_slots_.layer_in_use(values, part);
  reads.pellam_stage = pellam_stage_;
  reads.racks = path.racks;
  norb44_chunk_routes(path, reads);
  reads.base = full_base_;
  norb44_full_pieces(state, design, reads, settings, effects, left, right);
}

}  // namespace engine
