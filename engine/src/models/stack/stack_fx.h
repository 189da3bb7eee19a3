#pragma once
// The Stack's stereo effects after the step gate: chorus, ping-pong delay
// and reverb, then the soft clip. The lines are built for one rate, off the
// audio thread.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/src/dsp/reverb.h"
#include "engine/src/models/stack/stack_settings.h"

namespace engine {

struct StackFx {
  double rate = 44100.0;
  std::array<std::vector<double>, 2> chorus;  // left, right
  std::size_t chorus_index = 0;
  double chorus_phase = 0.0;
  std::array<std::vector<double>, 2> delay;
  std::size_t delay_index = 0;
  double delay_time = 0.0;  // smoothed, samples
  std::array<std::array<CombLine, 4>, 2> combs;
  std::array<std::array<DelayLine, 2>, 2> allpasses;
};

StackFx stack_fx_new(double rate);

// The effects over a block in place, the soft clip included; `tempo` is
// the step gate's.
void stack_fx_run(StackFx& fx, const StackSettings& settings, double tempo, std::span<float> left,
                  std::span<float> right);

}  // namespace engine
