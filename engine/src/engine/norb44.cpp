#include "engine/src/engine/norb44.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>

#include "engine/src/engine/norb44_console.h"
#include "engine/src/engine/norb44_voice.h"

namespace engine {
namespace {

// Stands in for the Pellam layer test until the layers exist: no part's
// layer is on, so every voice plays its own signal.
bool pellam_layer_in_use_stand_in(std::uint64_t /*part*/) { return false; }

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
  const auto job = [&](PoolVoice& voice) {
    const std::uint64_t part = voice.part == 0 ? 0 : 1;
    (void)pellam_layer_in_use_stand_in(part);
    const Norb44PartSettings& settings =
        voice.settings_copy ? *voice.settings_copy : (part == 0 ? g.a : g.b);
    const Norb44PartGains& gains = part == 0 ? gains_a : gains_b;
    return Norb44VoiceRender{voice, settings, gains.left, gains.right, buses[2 * part], buses[2 * part + 1]};
  };
  // Two at a time in pool order: their filters overlap, the buses come out
  // as from one voice after another.
  auto& voices = state.voices;
  std::size_t k = 0;
  for (; k + 1 < voices.size(); k += 2) norb44_voice_render_pair(job(voices[k]), job(voices[k + 1]), rate, n);
  if (k < voices.size()) {
    const Norb44VoiceRender last = job(voices[k]);
    norb44_voice_render(last.voice, last.settings, rate, n, last.gain_left, last.gain_right, last.bus_left,
                        last.bus_right);
  }
  norb44_console_render(state, design, g, {buses[0], buses[1], buses[2], buses[3]}, n, 0.0f,
                        left.first(n), right.first(n));
}

// Stands in for the full path until the modulation state, the chunk render
// and the racks exist: the block plays as on the plain path.
void full_path_render_stand_in(Norb44State& state, const EngineDesign& design,
                               const Norb44GlobalSettings& g, std::span<float> left,
                               std::span<float> right) {
  plain_render(state, design, g, left, right);
}

}  // namespace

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

void norb44_render(Norb44State& state, const EngineDesign& design, const Norb44GlobalSettings& g,
                   bool full_path, std::span<float> left, std::span<float> right) {
  if (full_path) {
    full_path_render_stand_in(state, design, g, left, right);
  } else {
    plain_render(state, design, g, left, right);
  }
}

std::pair<std::vector<float>, std::vector<float>> norb44_render(Norb44State& state,
                                                                const EngineDesign& design,
                                                                std::size_t frames,
                                                                const ControlValues& values) {
  const ControlValues c = norb44_control_values(design, values);
  const Norb44GlobalSettings g = norb44_global_settings(design, c);
  const bool full = norb44_full_path_wanted(design, c);
  std::vector<float> left(frames, 0.0f);
  std::vector<float> right(frames, 0.0f);
  const std::size_t block = std::max<std::size_t>(state.buses[0].size(), 1);
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    norb44_render(state, design, g, full, std::span(left).subspan(at, n),
                  std::span(right).subspan(at, n));
  }
  return {std::move(left), std::move(right)};
}

// ---- the model ----

Norb44Model::Norb44Model(const EngineDesign& design, const TrimmedSlots& values)
    : state(norb44_state_new(44100.0, kMaxRenderFrames)),
      settings_slots_(design, values),
      path_slots_(design, values) {}

void Norb44Model::prepare(double sample_rate) {
  state.console = norb44_console_new(sample_rate, kMaxRenderFrames);
  // Every note-on stores the host's rate; storing it now as well changes
  // nothing that sounds (no voice plays before a note, and the effects
  // stage hears only silence), but lets the first block take the stage
  // just prepared instead of building one for 44,100 on the audio thread.
  state.sample_rate = sample_rate;
}

void Norb44Model::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  const TrimmedSlots& values = context.core.values;
  norb44_note_on(state, note, sample_rate, norb44_global_settings(settings_slots_, values),
                 path_slots_.full_path_wanted(values));
}

void Norb44Model::note_off(ModelContext& /*context*/, double note) { norb44_note_off(state, note); }

void Norb44Model::all_notes_off(ModelContext& /*context*/) { norb44_all_notes_off(state); }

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
  // The XY pad morphs the values only under an applied Sound, and no Sound
  // can be applied yet: the values in force stand as they are.
  const TrimmedSlots& values = core.values;
  norb44_render(state, context.design, norb44_global_settings(settings_slots_, values),
                path_slots_.full_path_wanted(values), pass.left, pass.right);
}

}  // namespace engine
