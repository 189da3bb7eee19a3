#pragma once
// One Twin voice and the pieces of its sound: the note folded into the
// instrument's range, the five-stage envelope (the voices' and the shared
// filter envelope's), the stack of four octave squares and the release of
// a note's voices.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/models/twin/twin_settings.h"

namespace engine {

// Envelope stages.
inline constexpr std::uint8_t kTwinAttack = 0;
inline constexpr std::uint8_t kTwinDecay = 1;
inline constexpr std::uint8_t kTwinSlope = 2;
inline constexpr std::uint8_t kTwinSustain = 3;
inline constexpr std::uint8_t kTwinRelease = 4;
inline constexpr std::uint8_t kTwinIdle = 5;

struct TwinVoice {
  double note = 0.0;          // as struck: what note-off and hold compare against
  double target_pitch = 0.0;  // the note folded into 36..84
  std::uint64_t slot = 0;     // 0..7; slot >> 2 is the group
  std::uint64_t stamp = 0;
  double phase = 0.0;         // cycles, [0, 1)
  double pitch = 0.0;         // semitones, moving to target_pitch while gliding
  double glide_step = 0.0;    // semitones a sample; 0 when not gliding
  double level = 0.0;
  double release_start = 0.0;
  std::uint8_t stage = kTwinAttack;
  bool gate = true;
};

// The note folded by octaves into 36..84 (both ends kept); a note that is
// not finite gives 36.
double twin_fold_note(double note);

// Every gated voice of `note`: gate off, and into release from its level
// unless already releasing or idle.
void twin_release_note(std::span<TwinVoice> voices, double note);

// One envelope generator's per-sample steps at a rate, every time floored
// at half a millisecond; the release step is release_start / release_span.
struct TwinEnvRates {
  double attack_step = 0.0;
  double decay_step = 0.0;
  double slope_step = 0.0;
  double break_level = 0.0;  // B, between the sustain and the peak
  double sustain = 0.0;
  double release_span = 0.0;  // release seconds x rate
  double slew = 0.0;          // the sustain stage's largest move a sample
  bool skip_decay = false;
  bool skip_slope = false;
};

TwinEnvRates twin_env_rates(const TwinDeg& deg, double rate);

// One sample of an envelope.
inline void twin_env_step(double& level, double release_start, std::uint8_t& stage, const TwinEnvRates& r) {
  switch (stage) {
    case kTwinAttack:
      level += r.attack_step;
      if (level >= 1.0) {
        level = 1.0;
        stage = kTwinDecay;
      }
      break;
    case kTwinDecay:
      if (r.skip_decay) {
        stage = kTwinSlope;
        break;
      }
      level -= r.decay_step;
      if (level <= r.break_level) {
        level = r.break_level;
        stage = kTwinSlope;
      }
      break;
    case kTwinSlope:
      if (r.skip_slope || level <= r.sustain) {
        stage = kTwinSustain;
        break;
      }
      level -= r.slope_step;
      if (level <= r.sustain) {
        level = r.sustain;
        stage = kTwinSustain;
      }
      break;
    case kTwinSustain: {
      const double move = r.sustain - level;
      level += move < -r.slew ? -r.slew : (move > r.slew ? r.slew : move);
      break;
    }
    case kTwinRelease:
      level -= release_start / r.release_span;
      if (release_start <= 1e-9 || level <= 0.0) {
        level = 0.0;
        stage = kTwinIdle;
      }
      break;
    default: break;
  }
}

// The octave stack's shape at one step e = freq / rate (at most 0.45): for
// each of the four squares (fundamental, x2, x4, x8) that sounds, its fade
// near the Nyquist limit times its weight by the wave.
struct TwinStack {
  std::array<double, 4> gain{};
  std::size_t count = 0;  // the squares that sound, lowest first
};

TwinStack twin_stack(double e, std::uint64_t wave);
// The stack's sample at a phase.
double twin_stack_sample(const TwinStack& stack, double phase, double e);

}  // namespace engine
