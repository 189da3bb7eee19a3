#pragma once
// The Wave's voice, played on the engine's generic voice list: three
// oscillators over one band-limited wave table (the second detuned, the
// third an octave down) and a noise, mixed in stereo, driven into a 12 or
// 24 dB low-pass per channel, under three envelopes (amplifier, filter and
// the wave envelope that sweeps the position in the table) and one LFO on
// pitch and position. Renders a pair and returns their mean.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/generic_binding.h"
#include "engine/src/design/model_voice.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/parts/ageing.h"

namespace engine {

struct GenericVoice;

// The Wave's controls, found once per design.
struct WaveVoiceBinding final : ModelVoiceBinding {
  static constexpr VoiceModel kModel = VoiceModel::Wave;
  WaveVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  bool oscillator = false;  // the feature "oscillator": without it the voice is silent
  std::optional<std::size_t> sustain, release, env2_sustain, env2_release, wenv_sustain, wenv_release;
  std::optional<std::size_t> tuning, table, wave_pos, wave_env, wave_lfo, detune;
  std::optional<std::size_t> mix_dco1, mix_dco2, mix_dco3, noise_level, spread, pan;
  std::optional<std::size_t> filter_env, filter_key, filter_drive, filter_slope, volume;
  std::optional<std::size_t> lfo_wave, lfo_rate, lfo_depth, lfo_delay;
  BoundKnob cutoff, resonance;
};

// What one render call holds for every sample, the same for every voice of
// the design: the controls mapped, the circuit's character and the
// constants derived from them.
struct WaveCallSettings {
  bool silent = true;
  // The envelopes' sustain levels and release times (seconds).
  double amp_sustain = 0.0;
  double amp_release = 0.0;
  double env2_sustain = 0.0;
  double env2_release = 0.0;
  double wenv_sustain = 0.0;
  double wenv_release = 0.0;
  double pitch_factor = 1.0;  // tuning and the circuit's detune
  std::uint64_t table = 0;
  double wave_pos = 0.0;
  double wave_env_depth = 0.0;  // positions at a full wave envelope
  double wave_lfo_depth = 0.0;  // positions at a full LFO swing
  double detune_ratio = 1.0;    // the second oscillator's frequency factor
  double mix_gain = 1.0;        // 1 / max(sum of the four levels, 1)
  double m1 = 0.0, m2 = 0.0, m3 = 0.0, mn = 0.0;
  // The second and third oscillators' (left, right) gains.
  double dco2_left = 0.0, dco2_right = 0.0, dco3_left = 0.0, dco3_right = 0.0;
  double pan_left = 1.0, pan_right = 1.0;
  double cutoff_hz = 20.0;
  double q = 0.70710678;
  double filter_env_octaves = 0.0;
  double key_follow = 0.0;
  double drive = 0.0;
  double drive_gain = 1.0;   // 4 x drive + 1
  double drive_norm = 0.0;   // drive / tanh(drive_gain)
  bool four_pole = false;
  double volume = 0.0;
  std::uint64_t lfo_wave = 0;  // 0 sine, 1 triangle, 2 saw, 3 sample and hold
  double lfo_rate = 0.0;       // Hz
  double lfo_depth = 0.0;
  double lfo_delay = 0.0;      // seconds
  double wobble_hz = 0.0;
  double wobble_cents = 0.0;
  double bleed = 0.0;
  double dropout_period = 0.0;
  double dropout_length = 0.0;
};

// The settings from the bound slots (the audio thread's form) and from a
// design and the values in force (effective_values; tests and tools). Both
// give the same.
WaveCallSettings wave_call_settings(const WaveVoiceBinding& binding, const TrimmedSlots& values,
                                    const CircuitCharacter& character);
WaveCallSettings wave_call_settings(const EngineDesign& design, const ControlValues& values,
                                    const CircuitCharacter& character);

// Renders `left.size()` frames of the voice at `note_hz` (its note's pitch
// before tuning) into `left` as the mean of the two channels and into
// `right` (at least as long) as the right channel; returns the frames. A
// voice without its Wave state renders zeros and is left as it was.
std::size_t wave_voice_render(const WaveCallSettings& settings, double note_hz, GenericVoice& voice,
                              std::span<float> left, std::span<float> right);

// Its entry in the one list of the voice models.
VoiceModelEntry wave_voice_model();

}  // namespace engine
