#pragma once
// One Strain voice: its record, and what it adds to the left and right sums
// sample by sample. Everything that is the same for every sample of a call
// (envelope coefficients, LFO steps, pitch offsets, the waves) is worked
// out once per call in a `StrainVoiceCall`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/models/strain/strain_settings.h"
#include "engine/src/models/strain/strain_tables.h"

namespace engine {

// Envelope stages.
inline constexpr std::uint8_t kStrainIdle = 0;
inline constexpr std::uint8_t kStrainAttack = 1;
inline constexpr std::uint8_t kStrainDecay = 2;
inline constexpr std::uint8_t kStrainSustain = 3;
inline constexpr std::uint8_t kStrainRelease = 4;

struct StrainEnvelope {
  double level = 0.0;
  std::uint8_t stage = kStrainIdle;
};

struct StrainLfo {
  double phase = 0.0;
  double previous = 0.0;  // the random value before the last wrap
  double current = 0.0;
  std::uint32_t seed = 0;
};

// The cutoff-dependent coefficients of one filter, kept while the cutoff
// and damping stay the same from sample to sample.
struct StrainFilterCache {
  double cutoff = -1.0;
  double damping = -1.0;
  double a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

struct StrainVoice {
  double note = 0.0;
  std::uint64_t layer = 0;  // 1 for the second voice of a twin pair
  std::uint64_t start_stamp = 0;
  std::uint64_t punch_clock = 0;  // samples since the last retrigger
  double current_pitch = 0.0;  // note numbers
  double target_pitch = 0.0;
  double glide_step = 0.0;
  double osc1_phase = 0.0;
  double osc2_phase = 0.0;
  double osc2_last = 0.0;
  double sub_phase = 0.0;
  StrainEnvelope env1;  // the filter envelope
  StrainEnvelope env2;  // the amplifier envelope
  std::array<StrainLfo, 3> lfo{};
  std::array<double, 2> filter1{};
  std::array<double, 2> filter1_second{};
  std::array<double, 2> filter2{};
  double velocity = 0.0;
  std::uint32_t noise_seed = 0;
  bool gate = false;
  // Pitch-to-step and cutoff-to-coefficient results of the last sample.
  double last_n1 = -1e300, last_inc1 = 0.0;
  double last_n2 = -1e300, last_inc2 = 0.0;
  StrainFilterCache cache1;
  StrainFilterCache cache2;
};

// A new voice on `note` (layer `layer`), its random state drawn from the
// stamp `stamp`.
StrainVoice strain_new_voice(double note, std::uint64_t layer, std::uint64_t stamp);

// Gate cleared, each envelope that is not idle into its release.
void strain_release_voice(StrainVoice& voice);

struct StrainEnvelopeCall {
  double attack_step = 0.0;
  double decay_factor = 0.0;
  double sustain = 0.0;
  double time = 0.0;
  double slope_step = 0.0;
  double release_factor = 0.0;
};

struct StrainVoiceCall {
  const StrainSettings* settings = nullptr;
  double rate = 44100.0;
  double max_cutoff = 0.0;  // 0.45 x rate
  StrainEnvelopeCall env1;
  StrainEnvelopeCall env2;
  std::array<double, 3> lfo_step{};
  std::array<std::uint64_t, 3> lfo_shape{};
  std::array<bool, 3> lfo_used{};
  double pitch_offset = 0.0;  // bend, tuning and transpose, semitones
  std::array<double, 2> twin_offset{};  // semitones, by layer
  std::array<double, 2> twin_spread{};  // pan offset, by layer
  bool pan_moves = false;  // LFO 2 moves the pan
  std::array<double, 2> left_gain{};  // the fixed pan, by layer
  std::array<double, 2> right_gain{};
  bool l3_pitch1 = false, l3_pitch2 = false, l3_pw1 = false, l3_pw2 = false;
  std::uint64_t sub_wave = 3;
  double punch_samples = 1.0;
  double fm_depth = 0.0;  // the FM amount without its per-sample terms
  double saturation_norm = 1.0;
  const StrainWave* wave1 = nullptr;
  const StrainWave* wave2 = nullptr;
};

StrainVoiceCall strain_voice_call(const StrainSettings& settings, double rate);

// One envelope step; returns the new level.
double strain_envelope_tick(StrainEnvelope& env, const StrainEnvelopeCall& call);

// Adds the voice's next `left.size()` samples into `left` and `right`.
void strain_voice_render(StrainVoice& voice, const StrainVoiceCall& call, std::span<double> left,
                         std::span<double> right);

// The saturation after filter 1, by `filter_saturation`.
double strain_saturate(double x, std::uint64_t mode, double norm);

}  // namespace engine
