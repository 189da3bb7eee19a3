#pragma once
// The step grid: step numbers to start times and lengths in beats, for the
// 18 rates of the pattern rows, with swing. Steps restart at every bar line.

#include <cstdint>

namespace pellam {

inline constexpr std::uint8_t kStepRateCount = 18;
// The first of the rates measured in bars rather than beats.
inline constexpr std::uint8_t kStepRateBar = 15;

// Beats per step U of rate position `rate` (above 17 counts as 17) in a bar
// of `bar_beats` beats.
double step_rate_beats(std::uint8_t rate, double bar_beats);

// Steps per bar: max(1, ceil(bar / step - 1e-9)); the last step of a bar may
// be cut short by the next bar line.
std::int64_t steps_per_bar(double bar_beats, double step_beats);

struct StepTime {
  double start = 0.0;   // beats
  double length = 0.0;  // beats
};

struct StepGrid {
  double origin = 0.0;  // beats, a bar line
  double bar = 4.0;     // beats, V
  double step = 0.25;   // beats, U
  std::int64_t per_bar = 16;
  double swing = 0.5;   // 0.5..0.75, share of a step pair taken by its first step

  // Start and length of step n; n counts from the bar at `origin`.
  StepTime step_time(std::int64_t n) const;
};

// A grid with `per_bar` derived from bar and step.
StepGrid make_step_grid(double origin, double bar_beats, double step_beats, double swing);

}  // namespace pellam
