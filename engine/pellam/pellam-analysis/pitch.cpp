#include "engine/pellam/pellam-analysis/pitch.h"

// Stand-in until the pitch routines land: nothing is ever pitched.
namespace pellam {

std::optional<SampleSpan> active_span(std::span<const double>) { return std::nullopt; }
PitchWindow nsdf_pitch(std::span<const double>, double) { return {}; }
std::vector<PitchWindow> pitch_track(std::span<const double>, double, std::size_t, std::size_t) { return {}; }
std::optional<PitchSummary> pitch_summary(std::span<const PitchWindow>, double) { return std::nullopt; }
PeakPoint parabolic_peak(std::span<const double> values, std::size_t p) { return {static_cast<double>(p), values[p]}; }
std::optional<PeakPoint> peak_near(std::span<const double>, double, double) { return std::nullopt; }

}  // namespace pellam
