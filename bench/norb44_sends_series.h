#pragma once
// The console's send effects through the module's process(): 16 notes with
// every part's three sends at 0.5, measured as the rtf bench measures its
// notes, and the single slowest block with the sends up and eight
// parameters moving every block. Printed beside the reference synthesizer's
// figure with its effects on, one figure a round, taken right after ours.

#include <functional>
#include <optional>

namespace bench {

// `reference_fx` gives the reference's figure for a round, called once a
// round after our runs of it; none (or an empty function) prints no ratio.
void norb44_sends_series(const std::function<std::optional<double>()>& reference_fx);

}  // namespace bench
