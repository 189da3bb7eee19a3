#include "engine/src/models/twin/twin_voice.h"

#include <cmath>

#include "engine/src/dsp/oscillators.h"

namespace engine {
namespace {

// Times below this are half a millisecond: a stage never ends in less.
constexpr double kTwinShortestStage = 0.0005;
// The sustain stage follows its control within 2 ms per full scale.
constexpr double kTwinSustainSlewTime = 0.002;
// An octave fades out over the last 0.12 below 0.48 of the rate and is left
// out above it.
constexpr double kTwinStackTop = 0.48;
constexpr double kTwinStackFade = 0.12;
// Past this distance from the range, folding by whole octaves one at a time
// would take too long (and for huge notes never end): the remainder lands
// the note in the top octave at once.
constexpr double kTwinFoldFar = 12.0 * 1024.0;

constexpr std::array<std::array<double, 4>, 2> kTwinOctaveWeights{{{1.0, 1.0, 1.0, 1.0},
                                                                  {1.0, 0.5, 0.25, 0.125}}};

}  // namespace

double twin_fold_note(double note) {
  if (!std::isfinite(note)) return 36.0;
  double g = note;
  if (g > 84.0 + kTwinFoldFar) g = 84.0 + std::fmod(g - 84.0, 12.0);
  if (g < 36.0 - kTwinFoldFar) g = 36.0 + std::fmod(g - 36.0, 12.0);
  while (g > 84.0) g -= 12.0;
  while (g < 36.0) g += 12.0;
  return g;
}

void twin_release_note(std::span<TwinVoice> voices, double note) {
  for (TwinVoice& voice : voices) {
    if (!voice.gate || voice.note != note) continue;
    voice.gate = false;
    if (voice.stage != kTwinRelease && voice.stage != kTwinIdle) {
      voice.release_start = voice.level;
      voice.stage = kTwinRelease;
    }
  }
}

TwinEnvRates twin_env_rates(const TwinDeg& deg, double rate) {
  const auto floored = [](double t) { return std::fmax(t, kTwinShortestStage); };
  TwinEnvRates r;
  r.sustain = deg.sustain;
  r.break_level = (1.0 - deg.sustain) * deg.break_level + deg.sustain;
  r.attack_step = 1.0 / (floored(deg.attack) * rate);
  r.decay_step = (1.0 - r.break_level) / (floored(deg.decay) * rate);
  r.slope_step = (r.break_level - deg.sustain) / (floored(deg.slope) * rate);
  r.release_span = floored(deg.release) * rate;
  r.slew = 1.0 / (kTwinSustainSlewTime * rate);
  r.skip_decay = 1.0 - r.break_level <= 1e-9;
  r.skip_slope = r.break_level - deg.sustain <= 1e-9;
  return r;
}

TwinStack twin_stack(double e, std::uint64_t wave) {
  const std::array<double, 4>& weights = kTwinOctaveWeights[wave > 0 ? 1 : 0];
  TwinStack stack;
  double step = e;
  for (std::size_t k = 0; k < 4 && step < kTwinStackTop; ++k) {
    const double fade = std::fmin(std::fmax((kTwinStackTop - step) / kTwinStackFade, 0.0), 1.0);
    stack.gain[k] = fade * weights[k];
    stack.count = k + 1;
    step *= 2.0;
  }
  return stack;
}

double twin_stack_sample(const TwinStack& stack, double phase, double e) {
  double s = 0.0;
  double p = phase;
  double dt = e;
  for (std::size_t k = 0; k < stack.count; ++k) {
    s += stack.gain[k] * polyblep_pulse(wrap_phase(p), dt, 0.5);
    p *= 2.0;
    dt *= 2.0;
  }
  return s;
}

}  // namespace engine
