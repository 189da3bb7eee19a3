#pragma once
// Stand-ins for the stage's send units while they are missing: each keeps
// the unit's calls in place and returns silence.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace engine {

struct LineTrioStandIn {};
inline LineTrioStandIn line_trio_stand_in_new(double /*rate*/) { return {}; }
inline std::pair<double, double> line_trio_stand_in_process(LineTrioStandIn&, double, double,
                                                            double /*pressure*/, double /*drive*/) {
  return {0.0, 0.0};
}

}  // namespace engine
