#include "engine/pellam/pellam-analysis/partial_tracker.h"

// Stand-in until the tracker lands: it counts frames and finds nothing.
namespace pellam {

PartialTracker::PartialTracker(double sample_rate, std::size_t) : sample_rate_(sample_rate) {}
void PartialTracker::step(std::size_t, const SpectralFrame&) { ++frames_seen_; }
std::vector<Partial> PartialTracker::finish(std::size_t) { return {}; }
void refine_partials(std::vector<Partial>&, std::span<const double>, double, std::int64_t) {}
LongFrame long_frame(std::span<const double>, std::size_t, std::span<const double>, const AnalysisFft&) { return {}; }

}  // namespace pellam
