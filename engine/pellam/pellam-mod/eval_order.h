#pragma once
// The evaluation order of a compiled route set. Sources, routes and targets
// depend on one another (a route can move an LFO's rate, another route's
// depth or a combiner's amount), so the order is a topological one over
// that graph, with routes cut out of every cycle: a cut route is evaluated
// ahead of its own sources and reads what they held the block before.

#include <cstddef>

#include "engine/pellam/pellam-mod/compiled_routes.h"

namespace pellam {

// Cutting gives up after this many cuts; what cycles are left are ordered
// by node number.
inline constexpr std::size_t kMaxFeedbackCuts = 200;

// Fills `order`, every route's `feedback` flag and `feedback_slots` from the
// routes, targets and `slot_routes` already in place. Allocates, so it runs
// with the compile, off the audio thread.
void order_compiled_routes(CompiledRoutes& compiled);

}  // namespace pellam
