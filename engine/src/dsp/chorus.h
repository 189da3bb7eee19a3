#pragma once
// The one-voice stereo chorus the synthesizer models share: a short line
// read back through a swept delay, returned as a mid/side pair so that the
// owner can take the wet signal alone as (left - right) / sqrt(2).
// The ticks run per sample on the audio thread and allocate nothing.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace engine {

struct ChorusLine {
  std::vector<float> buffer;  // at least 3 samples
  std::size_t position = 0;   // next write
  double phase = 0.0;         // LFO phase in cycles, [0, 1)
};

struct ChorusModesLine {
  std::vector<float> buffer;  // at least 3 samples
  std::size_t position = 0;
  double phase_i = 0.0;
  double phase_ii = 0.0;
};

// Long enough for the largest delay either tick asks for (5.7 ms) at the
// rate: ceil(max(rate, 1) * 0.0057) + 4 samples (256 at 44.1 kHz).
std::size_t chorus_line_length(double sample_rate);
ChorusLine chorus_line_new(double sample_rate);
// The line as chorus_line_new makes it, in the storage it has: no
// allocation for a rate no higher than the one it was built for.
void chorus_line_reset(ChorusLine& line, double sample_rate);
ChorusModesLine chorus_modes_line_new(double sample_rate);

// (left, right) = ((x + wet) / sqrt(2), (x - wet) / sqrt(2)), the wet tap
// 3.5 ms +- 2.2 ms * depth behind. A rate that is negative or NaN holds the
// LFO; a NaN depth counts as 0. Unless `exact`, the LFO's sine in its
// faster form (fast_math.h), for a voice that reads exact_formulas.
std::pair<double, double> chorus_tick(ChorusLine& line, double x, double rate, double depth,
                                      double sample_rate, bool exact = true);

// The tick in two halves, for a render that works out its LFO ahead of
// its samples: the delays of the next `delays.size()` ticks, moving the LFO
// on by as many, then one tick at each delay in turn. Together they give
// what chorus_tick gives, to the bit.
void chorus_delays(ChorusLine& line, double rate, double depth, double sample_rate, bool exact,
                   std::span<double> delays);
std::pair<double, double> chorus_tick_at(ChorusLine& line, double x, double delay);

// The same line swept by a 0.513 Hz LFO (I), a 0.863 Hz LFO (II) or their
// mean (both) by +- 1.1 ms; with both off (x, x) and the LFOs stand still.
// Unless `exact`, the LFOs' sines in their faster form, as for chorus_tick.
std::pair<double, double> chorus_modes_tick(ChorusModesLine& line, double x, bool chorus_i,
                                            bool chorus_ii, double sample_rate, bool exact = true);

}  // namespace engine
