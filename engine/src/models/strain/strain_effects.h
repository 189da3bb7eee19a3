#pragma once
// The Strain's output section: a chorus on a short line swept in quadrature
// on the two sides, a ping-pong delay whose repeats cross from side to
// side, and the soft knee that keeps the output below 0.97.
//
// The lines are made for a rate at setup with room for the longest rate
// prepared; a later change of rate refills them in place, so the audio
// thread allocates nothing unless a rate outgrows every one prepared.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/src/models/strain/strain_settings.h"

namespace engine {

struct StrainFx {
  std::vector<float> chorus_line;
  std::vector<float> delay_left;
  std::vector<float> delay_right;
  double rate = 0.0;  // 0 while no lines are made
  std::uint64_t chorus_position = 0;
  double chorus_phase = 0.0;
  std::uint64_t delay_position = 0;
  double delay_smoothed = 0.0;  // samples; 0 until the first frame
  double delay_phase = 0.0;
};

// Line lengths for a rate: the chorus 30 ms plus 8, the delays 703 ms plus 8.
std::size_t strain_chorus_length(double rate);
std::size_t strain_delay_length(double rate);

// Makes room in the lines for `rate` (allocates; for setup).
void strain_fx_reserve(StrainFx& fx, double rate);
// Empty lines for `rate`, their positions and phases at 0: in place when
// the room was reserved.
void strain_fx_reset(StrainFx& fx, double rate);
// Whether the lines must be made again for `rate`: none yet, or made for a
// rate more than 1 Hz away.
bool strain_fx_stale(const StrainFx& fx, double rate);

// Linear tap at `delay` samples behind the write position `w` of `ring`.
double strain_tap(const std::vector<float>& ring, std::uint64_t w, double delay);

// The output's soft knee.
double strain_knee(double x);

// Turns the voice sums of one frame into the frame's output pair.
struct StrainFrame {
  double left = 0.0;
  double right = 0.0;
};
StrainFrame strain_fx_frame(StrainFx& fx, const StrainSettings& settings, double rate, double ls, double rs);

}  // namespace engine
