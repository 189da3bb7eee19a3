#pragma once
// One Vector voice: four wave-table oscillators mixed by a point in a
// square (the joystick, moved by a five-point vector envelope and the LFO),
// a four-pole low-pass, filter and amplitude envelopes. The render adds the
// voice into a stereo pair and allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/models/vector/vector_settings.h"
#include "engine/src/models/vector/vector_tables.h"
#include "engine/src/voices/voices.h"

namespace engine {

// Where the envelope's five points stand along its path.
inline constexpr std::array<double, kVectorPointCount> kVectorPointPlaces = {0.0, 0.2, 0.45, 0.7, 0.95};

struct VectorEnvState {
  double position = 0.0;  // 0 to 0.95 along the path
  double direction = 1.0;  // 1 or -1
  bool released = false;

  bool operator==(const VectorEnvState&) const = default;
};

// Advances the envelope by `step` and returns the point at its new place.
VectorPoint vector_env_step(VectorEnvState& env, const VectorSettings& settings, double step);

struct VectorVoice {
  VoiceEnvelope feg;
  VoiceEnvelope aeg;
  VectorEnvState venv;
  double note = 0.0;
  std::uint64_t serial = 0;  // the model's note count at the start: the lowest is the oldest
  std::uint64_t slot = 0;    // the place in the stereo spread
  double sample_rate = 44100.0;
  std::uint64_t samples = 0;  // rendered since the start
  std::array<double, kVectorOscCount> osc_phase{};
  double lfo_phase = 0.0;
  double sh_x = 0.0;  // the sample-and-hold levels across and up
  double sh_y = 0.0;
  VectorPoint pos;  // the mix position as smoothed
  std::array<double, 4> filter{};
  double amp_level = 0.0;
  std::array<double, kVectorOscCount> weights{};
  std::uint32_t rng = 0;
  bool gate = true;
};

// `note_count`: the model's note count, which is the voice's serial.
VectorVoice vector_voice_init(double note, double sample_rate, const VectorSettings& settings,
                              std::uint64_t slot, std::uint64_t note_count);

// Mix weights of A, B, C and D at the point; inline, as the frame loop
// takes them every sample.
inline std::array<double, kVectorOscCount> vector_weights(VectorPoint at) {
  return {(1.0 - at.x) * at.y, at.x * at.y, (1.0 - at.x) * (1.0 - at.y), at.x * (1.0 - at.y)};
}

// What the voices' rate gives: the 5 ms glide of the mix position, the
// filter's top (0.45 x rate), the envelope's and the LFO's steps a sample and
// the LFO's fade-in in samples (0 for none).
struct VectorRateFigures {
  double rate = 44100.0;
  double smoothing = 0.0;
  double top = 0.0;
  double env_step = 0.0;
  double lfo_step = 0.0;
  double lfo_fade = 0.0;
};
VectorRateFigures vector_rate_figures(const VectorSettings& settings, double rate);

// What one block gives every voice alike: the settings, the oscillators'
// waves and pitch ratios, and the figures of the rate the voices play at.
struct VectorBlock {
  VectorBlock(const VectorSettings& settings, const VectorWaveBank& bank, double rate);

  const VectorSettings& settings;
  std::array<const VectorWave*, kVectorOscCount> waves{};
  std::array<double, kVectorOscCount> ratios{};
  VectorRateFigures figures;
};

// Adds the voice's next `left.size()` samples into both channels, times
// their gains. `path` is empty, or the shared envelope's point for every
// frame. `note_hz`: the pitch of the voice's note with bend and tuning.
// A voice at a rate other than the block's plays by figures of its own.
void vector_voice_render(VectorVoice& voice, const VectorBlock& block, double note_hz,
                         std::span<const VectorPoint> path, double gain_left, double gain_right,
                         std::span<float> left, std::span<float> right);

}  // namespace engine
