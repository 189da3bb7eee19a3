#pragma once
// The fixed list of the 747 route destinations of the Norb44 modulation
// matrix: "none", the two parts' voice controls, then the Pellam rows a route
// may move, as control names ("a_s1_lvl", "eq1_band1_freq").

#include <string>
#include <vector>

namespace engine {

inline constexpr std::size_t kRouteDestinationCount = 747;

// Position 0 is "none".
const std::vector<std::string>& norb44_route_destinations();

}  // namespace engine
