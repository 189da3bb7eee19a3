#pragma once
// The Twin's effect section after its filter: the chorus, the reverb and
// the two delay lines, with the filter's four stage states and the delay's
// smoothed time, all for one sample rate.
//
// Built off the audio thread for the host's rate. A render at a rate more
// than 1 Hz away starts the section again from zero in the storage it has:
// a rate whose lines fit the room reserved when the section was built
// allocates nothing.

#include <array>
#include <cstddef>
#include <vector>

#include "engine/src/dsp/chorus.h"
#include "engine/src/dsp/reverb.h"

namespace engine {

struct TwinDelayLine {
  std::vector<float> samples;
  std::size_t write = 0;
};

struct TwinFx {
  ChorusLine chorus;
  Reverb reverb;
  TwinDelayLine delay_left;
  TwinDelayLine delay_right;
  double rate = 0.0;
  std::array<double, 4> ladder{};  // s1..s4
  double delay_smoothed = 0.0;
};

// Rates closer than this share one section.
inline constexpr double kTwinFxRateTolerance = 1.0;

// max(ceil(1.05 x rate) + 4, 4) samples: up to 1.05 s of delay.
std::size_t twin_delay_length(double rate);

// The section for `rate`, its lines' room reserved for `room_rate` too.
TwinFx twin_fx_new(double rate, double room_rate);
// The section as twin_fx_new(rate) makes it, in the storage it has.
void twin_fx_rebuild(TwinFx& fx, double rate);

// One sample through a delay line `d` samples back (held to 1..n - 2),
// read between two samples; `input` plus `feedback` times the read is
// written. Returns the read.
double twin_delay_tick(TwinDelayLine& line, double input, double d, double feedback);

}  // namespace engine
