#pragma once
// One voice of the Operator: six sine operators routed by one of 32
// algorithms, one of them fed back into itself or a neighbour, each with a
// four-rate, four-level envelope, key scaling and velocity; a pitch
// envelope and an LFO over the whole voice. The render works in stretches
// of 16 samples: amplitudes, LFO and pitch are set once a stretch and
// ramped within it, and the oscillators read the shared sine table.
//
// What every voice of a render call shares (routing, times, LFO speed and
// depths, pitch offset) is worked out once per call into an OperatorBlock;
// a voice render works out only what depends on its own note.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/src/models/operator/operator_settings.h"

namespace engine {

// Samples per stretch of the render.
inline constexpr std::size_t kOperatorStretch = 16;
// A released voice's closing fade, seconds.
inline constexpr double kOperatorFadeSeconds = 0.03;
// Below this in its block's last 64 samples a released voice ends without
// a fade.
inline constexpr double kOperatorTailSilence = 0.00001;
inline constexpr std::size_t kOperatorTailSamples = 64;

// One envelope: stages 0, 1, 2 move towards L1, L2, L3; 3 holds L3 while
// the key is down; 4 moves towards L4 after the release; 5 and above hold
// L4.
struct OperatorEg {
  double level = 0.0;  // 0..99
  std::uint64_t stage = 0;
};
inline constexpr std::uint64_t kOperatorEgRelease = 4;

struct OperatorGainCache {
  double level = std::numeric_limits<double>::quiet_NaN();   // envelope level
  double output = std::numeric_limits<double>::quiet_NaN();  // output level
  double gain = 0.0;
};

// A stretch's ramps: their ends and the stretch's length.
struct OperatorStretch {
  std::size_t n = 0;
  double f0 = 0.0;
  double f1 = 0.0;
  std::array<double, kOperatorOps> a0{};
  std::array<double, kOperatorOps> a1{};
};

struct OperatorVoice {
  std::array<OperatorEg, kOperatorOps> eg{};
  std::array<double, kOperatorOps> phase{};
  std::array<double, kOperatorOps> out{};
  std::array<double, 2> fb{};  // the feedback source's last and second-last outputs
  std::array<OperatorGainCache, kOperatorOps> gain_cache{};
  std::array<double, kOperatorOps> prev_amp{};
  OperatorEg peg;
  double note = 0.0;
  std::uint64_t serial = 0;
  double velocity = 0.0;
  double sample_rate = 44100.0;
  std::uint64_t samples = 0;
  double freq = 0.0;         // Hz now (moves while gliding)
  double target_freq = 0.0;  // where a glide ends
  double glide_step = 0.0;   // Hz a sample
  double prev_pitch = 0.0;   // the sounding frequency at the end of the last stretch
  // The stretch under way and how many of its samples have sounded: a
  // block that ends within it leaves the rest to the next, so the stretches
  // keep to the voice's own count of samples whatever the host's blocks.
  OperatorStretch stretch;
  std::size_t stretch_done = 0;
  double lfo_phase = 0.0;
  double sh_value = 0.0;
  double fade = 1.0;
  std::uint32_t lfo_seed = 0;
  bool gate = true;
  bool gliding = false;
  bool fading = false;
  bool finished = false;
};

// The time a full sweep of 99 level steps takes at rate figure r, seconds:
// 30 s at 0 to 1.5 ms at 99 (and above; below 0 counts as 0).
double operator_eg_time(double rate);

// The per-sample level steps of four stages: entry k is the step of the
// rate `stages[k]` picks (an index past 3 takes the fourth rate).
std::array<double, 4> operator_eg_times(const std::array<std::size_t, 4>& stages,
                                        const std::array<double, 4>& rates, double sample_rate);

// The LFO's frequency for its speed figure: 0.06 Hz at 0 to 47 Hz at 99.
double operator_lfo_hz(double lfo_speed);

// One row of the algorithm table, operators counted from 0.
struct OperatorRouting {
  std::array<std::array<std::uint8_t, kOperatorOps>, kOperatorOps> modulators{};  // per operator
  std::array<std::uint8_t, kOperatorOps> modulator_count{};
  std::array<std::uint8_t, kOperatorOps> carriers{};
  std::uint8_t carrier_count = 0;
  std::uint8_t feedback_source = 5;
  std::uint8_t feedback_target = 5;
};

// The routing of `algorithm` (1..32; others take the nearest end).
const OperatorRouting& operator_routing(std::uint64_t algorithm);

// What every voice of one render call shares, for one sample rate.
struct OperatorBlock {
  const OperatorSettings* settings = nullptr;
  const OperatorRouting* routing = nullptr;
  double rate = 44100.0;
  double feedback_scale = 0.0;  // U
  double carrier_gain = 0.0;
  double wheel = 0.0;  // w
  std::array<double, kOperatorOps> freq_factor{};
  std::array<std::array<double, 4>, kOperatorOps> eg_levels{};
  std::array<std::array<double, 4>, kOperatorOps> eg_times{};  // seconds, before rate scaling
  std::array<double, 4> peg_steps{};
  double lfo_increment = 0.0;
  double pitch_depth = 0.0;
  double amp_depth = 0.0;
  double lfo_delay_time = 0.0;  // seconds
  double pitch_sens = 0.0;
  double pitch_cents = 0.0;  // bend, master tune and transpose
  double fade_step = 0.0;
};

// `settings` must outlive the block.
OperatorBlock operator_block(const OperatorSettings& settings, double sample_rate);

// A new voice for `note` sounding `frequency` Hz at `sample_rate`, with
// the model's free-running LFO phase.
OperatorVoice operator_voice_init(const OperatorSettings& settings, double note, double frequency,
                                  double sample_rate, std::uint64_t serial, double velocity, double lfo_phase);

// Restarts every envelope at stage 0 from its fourth level; the stretch
// under way, ramping to the old envelopes, ends there.
void operator_voice_restart_envelopes(OperatorVoice& voice, const OperatorSettings& settings);
// Clears the gate and moves all seven envelopes into release.
void operator_voice_release(OperatorVoice& voice);

// An operator's output level for the voice's note and velocity, 0..99.
double operator_output_level(const OperatorOpSettings& op, double note, double velocity, double wheel,
                             bool modw_bias);

// Adds the voice's next `buffer.size()` samples into `buffer`; nothing for
// a finished voice. Sets `finished` once the released voice is silent.
void operator_voice_render(const OperatorBlock& block, OperatorVoice& voice, std::span<float> buffer);

}  // namespace engine
