#pragma once
// Pitch by the normalised square difference function, window by window,
// summarised as a clarity-weighted median.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pellam {

struct PitchWindow {
  bool pitched = false;
  double f0 = 0.0;       // Hz; meaningful only when pitched
  double clarity = 0.0;  // at most 1; meaningful only when pitched
};

struct PitchSummary {
  double f0 = 0.0;
  double mean_clarity = 0.0;
};

// A range of samples [start, end).
struct SampleSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A refined peak of a sampled curve.
struct PeakPoint {
  double position = 0.0;
  double height = 0.0;
};

// The span of 512-sample blocks within 30 dB of the loudest one; none for
// an empty or silent signal.
std::optional<SampleSpan> active_span(std::span<const double> signal);

// The pitch of one window, from 21.6 Hz to 5.5 kHz; windows shorter than
// 256 samples are never pitched.
PitchWindow nsdf_pitch(std::span<const double> window, double sample_rate);

// Up to max_windows windows of window_length samples spread evenly over the
// active span.
std::vector<PitchWindow> pitch_track(std::span<const double> signal, double sample_rate, std::size_t max_windows,
                                     std::size_t window_length);

// The clarity-weighted median f0 of the pitched windows at least as clear as
// min_clarity, and their mean clarity; none when no window counts.
std::optional<PitchSummary> pitch_summary(std::span<const PitchWindow> windows, double min_clarity);

// The vertex of the parabola through values[p - 1 .. p + 1]; index p itself
// at either end, on a flat or upturned top, and (height 0) past the end.
PeakPoint parabolic_peak(std::span<const double> values, std::size_t p);

// The highest point of values within half_width of centre, refined; none
// when the range is empty or its highest value sits on an edge that is no
// local maximum.
std::optional<PeakPoint> peak_near(std::span<const double> values, double centre, double half_width);

}  // namespace pellam
