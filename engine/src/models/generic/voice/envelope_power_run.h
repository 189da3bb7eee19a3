#pragma once
// One envelope through a call. Its decay's or release's power e^-n/T is
// carried as a running product, one multiplication a tick: anchored on the
// library's power where the call starts or the stage begins, so that at
// most a call's few hundred roundings separate the two. The exact formulas
// tick it as envelope_tick does.

#include <cmath>
#include <cstdint>

#include "engine/src/dsp/fast_math.h"
#include "engine/src/voices/voices.h"

namespace engine {

struct EnvelopePowerRun {
  VoiceEnvelope& e;
  bool exact = false;
  bool settled = false;  // its decay's term is 0 to the bit for the call
  double fall = 1.0;     // e^-counter/T
  double ratio = 0.0;    // e^-1/T
};

inline void envelope_power_anchor(EnvelopePowerRun& run) {
  const VoiceEnvelope& e = run.e;
  if (e.stage != kStageDecay && e.stage != kStageRelease) return;
  const double time = e.stage == kStageDecay ? e.decay : e.release.value_or(0.0);
  // At 0 the power is 1 however short the time: the next tick's product is
  // then the library's e^-1/T itself.
  run.fall = e.counter == 0 ? 1.0 : std::exp(-static_cast<double>(e.counter) / time);
  run.ratio = std::exp(-1.0 / time);
}

inline EnvelopePowerRun envelope_power_run(VoiceEnvelope& e, bool exact) {
  EnvelopePowerRun run{e, exact, envelope_settled(e)};
  if (!exact) envelope_power_anchor(run);
  return run;
}

FAST_MATH_INLINE double envelope_power_tick(EnvelopePowerRun& run) {
  VoiceEnvelope& e = run.e;
  if (run.settled) {
    e.counter += 1;
    e.level = (1.0 - e.sustain) * 0.0 + e.sustain;
    return e.level;
  }
  if (run.exact) return envelope_tick(e);
  switch (e.stage) {
    case kStageDecay:
      e.counter += 1;
      run.fall *= run.ratio;
      e.level = (1.0 - e.sustain) * run.fall + e.sustain;
      return e.level;
    case kStageRelease:
      e.counter += 1;
      run.fall *= run.ratio;
      e.level = run.fall * e.release_from;
      return e.level;
    default: {
      const std::uint8_t stage = e.stage;
      (void)envelope_tick(e);
      if (e.stage != stage) envelope_power_anchor(run);
      return e.level;
    }
  }
}

}  // namespace engine
