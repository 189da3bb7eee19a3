#pragma once
// The Pin model's small stereo reverb, one per voice: per channel four
// damped feedback combs summed into two all-passes, at full precision. The
// right channel's lines are 23 samples (at 44.1 kHz) longer so the sides do
// not ring in step.

#include <array>
#include <cstddef>

#include "engine/src/dsp/reverb.h"

namespace engine {

struct PinReverbChannel {
  std::array<CombLine, 4> combs;
  std::array<DelayLine, 2> allpasses;
};

// The lines come from the rate at setup; a pooled voice clears them with
// pin_state_reset at note on.
struct PinState {
  PinReverbChannel left;
  PinReverbChannel right;
};

// Lines of max(1, trunc((n + spread) * rate / 44100)) samples for the combs
// 1557, 1617, 1491, 1422 and the all-passes 225, 556; spread 0 on the left,
// 23 on the right. Allocates: setup only.
PinState pin_state_new(double rate);

// Silences every line and damping store in place, allocating nothing.
void pin_state_reset(PinState& state);

// One sample through one channel; allocation-free.
double pin_read_out(PinReverbChannel& channel, double input);

}  // namespace engine
