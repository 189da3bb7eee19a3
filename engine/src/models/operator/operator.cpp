/*
 * Turns key events into a list of sounding voices and each block into their summed, scaled and
 * clamped output. A note event reads the settings through the binding, then starts, retunes or
 * releases voices in `state`; the block renders those same voices, drops the finished ones and
 * moves the free-running LFO on. The held keys and the last pitch carry over between events, and
 * mono play decides from them whether to glide and which key to return to.
 */
#include "engine/src/models/operator/operator.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/engine_tables.h"

namespace engine {
namespace {

constexpr double kOperatorDefaultRate = 44100.0;
// Every MIDI key, so that the key list never grows while notes play.
constexpr std::size_t kOperatorKeyRoom = 128;

// Also asked of pitches before they serve as a glide's start: zero, subnormal, infinite, NaN and
// negative values fail.
bool operator_usable_rate(double rate) { return std::isnormal(rate) && rate > 0.0; }

}  // namespace

OperatorModel::OperatorModel(const EngineDesign& design, const TrimmedSlots& values)
    : binding_(design, values),
      voice_limit_(operator_voice_count(design)),
      volume_floor_(operator_volume_floor(design)) {
  // The most voices, and the one a note adds while the list is full in
  // mono (where the list is cleared first, it never is).
  state.voices.reserve(kOperatorMaxVoices + 1);
  state.held_keys.reserve(kOperatorKeyRoom);
  // The shared sine table is built here, off the audio thread.
  (void)sine_table();
}

double OperatorModel::rate() const { return state.sample_rate > 0.0 ? state.sample_rate : kOperatorDefaultRate; }

std::uint64_t OperatorModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

// Sets the voice out towards `pitch`: from `from` in equal Hz steps over
// `glide_time` seconds when `glide`, else there at once.
void OperatorModel::glide_to(OperatorVoice& voice, double pitch, double from, bool glide, double glide_time) const {
  voice.target_freq = pitch;
  if (glide) {
    voice.freq = from;
    voice.gliding = true;
    // Hz per sample, over at least one sample so a tiny time cannot divide by zero: 220 to 440 Hz
    // in 0.1 s at 44,100 is 220 / 4410, about 0.05.
    voice.glide_step = (pitch - from) / std::max(glide_time * rate(), 1.0);
  } else {
    voice.freq = pitch;
    voice.gliding = false;
  }
}

void OperatorModel::start_voice(const OperatorSettings& s, double note, double pitch, bool glide) {
  // The serial orders voices by age for stealing and also seeds each voice's phases.
  state.serial = common::saturating_add_u64(state.serial, 1);
  OperatorVoice voice =
      operator_voice_init(s, note, pitch, rate(), state.serial, kOperatorVelocity, state.lfo_phase);
  glide_to(voice, pitch, state.last_pitch, glide, s.glide_time);
  state.voices.push_back(voice);
}

// The released voice with the lowest serial, else the voice with the
// lowest serial.
std::size_t OperatorModel::steal_index() const {
  // An empty list also gives 0, so the caller must check for one before erasing.
  std::size_t best = 0;
  for (std::size_t i = 1; i < state.voices.size(); ++i) {
    const OperatorVoice& v = state.voices[i];
    const OperatorVoice& b = state.voices[best];
    if ((!v.gate && b.gate) || (v.gate == b.gate && v.serial < b.serial)) best = i;
  }
  return best;
}

void OperatorModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  if (operator_usable_rate(sample_rate)) state.sample_rate = sample_rate;
  const EngineCore& core = context.core;
  const OperatorSettings s = operator_settings(binding_, core.values);
  // Taken before the new key joins the list; afterwards it would be true for every note.
  const bool keys_were_down = !state.held_keys.empty();
  remove_value(state.held_keys, note);
  state.held_keys.push_back(note);
  const double pitch = note_frequency(core.voice_binding, core.values, note);
  if (s.mono) {
    const bool glide = state.has_played && keys_were_down && s.glide_time > 0.0 &&
                       operator_usable_rate(state.last_pitch);
    const auto gated = std::find_if(state.voices.begin(), state.voices.end(),
                                    [](const OperatorVoice& v) { return v.gate; });
    // The gated voice is kept, so its oscillator phases run on. Zeroing `samples` restarts the LFO
    // delay and makes the next stretch begin without a ramp from the old pitch and gains.
    if (gated != state.voices.end()) {
      gated->note = note;
      gated->velocity = kOperatorVelocity;
      gated->samples = 0;
      operator_voice_restart_envelopes(*gated, s);
      glide_to(*gated, pitch, state.last_pitch, glide, s.glide_time);
    } else {
      // Only released voices are left here; their tails are cut so that mono keeps one voice.
      state.voices.clear();
      start_voice(s, note, pitch, glide);
    }
  } else {
    // Released voices still in the list count towards the limit. Room is made before the new voice
    // is added, so with a limit of 16 the list returns to 16.
    while (!state.voices.empty() && state.voices.size() >= voice_limit_) {
      state.voices.erase(state.voices.begin() + static_cast<std::ptrdiff_t>(steal_index()));
    }
    start_voice(s, note, pitch, false);
  }
  state.has_played = true;
  state.last_pitch = pitch;
}

void OperatorModel::note_off(ModelContext& context, double note) {
  const EngineCore& core = context.core;
  const OperatorSettings s = operator_settings(binding_, core.values);
  remove_value(state.held_keys, note);
  if (s.mono && !state.held_keys.empty()) {
    const auto sounding = std::find_if(state.voices.begin(), state.voices.end(),
                                       [note](const OperatorVoice& v) { return v.gate && v.note == note; });
    // Letting go of a key the voice is not sounding changes the key list and nothing else.
    if (sounding == state.voices.end()) return;
    const double key = state.held_keys.back();
    const double pitch = note_frequency(core.voice_binding, core.values, key);
    sounding->note = key;
    const bool glide = s.glide_time > 0.0 && operator_usable_rate(sounding->freq);
    // The glide starts from where the voice is now, perhaps midway through another glide, and the
    // envelopes run on without a restart.
    glide_to(*sounding, pitch, sounding->freq, glide, s.glide_time);
    state.has_played = true;
    state.last_pitch = pitch;
    return;
  }
  for (OperatorVoice& voice : state.voices) {
    if (voice.gate && voice.note == note) operator_voice_release(voice);
  }
}

void OperatorModel::all_notes_off(ModelContext& /*context*/) {
  state.held_keys.clear();
  for (OperatorVoice& voice : state.voices) {
    if (voice.gate) operator_voice_release(voice);
  }
}

void OperatorModel::render(ModelContext& context, const RenderPass& pass) {
  const std::span<float> out = pass.left;
  context.core.advance(out.size(), pass.beats_per_sample);
  std::fill(out.begin(), out.end(), 0.0F);
  const OperatorSettings s = operator_settings(binding_, context.core.values);
  const double model_rate = rate();
  const OperatorBlock block = operator_block(s, model_rate);
  // Voices add into `out`, hence the fill above. `block` points at `s`, which must stay alive
  // until this loop ends.
  for (OperatorVoice& voice : state.voices) operator_voice_render(block, voice, out);
  std::erase_if(state.voices, [](const OperatorVoice& v) { return v.finished; });

  // Moves on even with no voice sounding; a new voice copies this phase unless `lfo_sync` is set.
  state.lfo_phase += static_cast<double>(out.size()) * operator_lfo_hz(s.lfo_speed) / model_rate;
  state.lfo_phase -= std::floor(state.lfo_phase);

  // The bottom of the volume's range is silence, not its decibels.
  const double gain = s.volume > volume_floor_ ? 0.5 * std::pow(10.0, s.volume / 20.0) : 0.0;
  for (float& x : out) {
    const double y = static_cast<double>(x) * gain;
    // Counts samples beyond full scale before the clamp hides them.
    if (std::abs(y) > 1.0) state.clipped = common::saturating_add_u64(state.clipped, 1);
    x = static_cast<float>(std::clamp(y, -1.0, 1.0));
  }
}

}  // namespace engine
