#pragma once
// The effect lines and running state a Sextet voice carries (modulated
// delay, echo, three reverb combs, its oscillators' phases and fixed
// detune), built with the voice off the audio thread.

#include <array>
#include <cstdint>
#include <vector>

namespace engine {

struct VoiceFx {
  std::vector<float> mod_line;    // trunc(0.03 * e) + 8 samples: chorus, flanger, phaser
  std::vector<float> delay_line;  // max(trunc(0.3 * e), 1) samples: the echo
  std::array<std::vector<float>, 3> comb_lines;  // trunc(1116|1356|1557 * e / 44100) + 1
  std::array<double, 2> osc_phase{};
  std::array<double, 2> unison_phase{};
  double sub_phase = 0.0;
  double lfo_phase = 0.0;
  double lfo_held = 0.0;
  std::array<double, 2> slop{};  // fixed detune factors in [-1, 1)
  std::array<double, 2> hp_svf{};
  std::array<double, 2> lp_svf{};
  double fx_phase = 0.0;
  std::uint64_t mod_write = 0;
  std::uint64_t delay_pos = 0;
  std::array<std::uint64_t, 3> comb_pos{};
  double line_rate = 8000.0;  // e = max(rate, 8000)
};

// Zeroed lines for the rate (8000 at least; NaN gives 8000) and the two
// detune factors hashed from the seed, so a voice's slop depends only on it.
VoiceFx voice_fx_new(double sample_rate, std::uint32_t seed);

// The same state for another seed in place, lines silenced and kept:
// allocates nothing, so a pooled voice takes it at note-on.
void voice_fx_reset(VoiceFx& fx, std::uint32_t seed);

}  // namespace engine
