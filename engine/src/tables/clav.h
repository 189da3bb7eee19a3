#pragma once
// The Clav's controls: its panel and sequencer rows, then a level and a
// phase for each of its 24 partials. Their names are the ones the Clav voice
// owns; the owns-control predicate reads them from here, so the table and
// the predicate cannot drift apart.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

// Each partial's two rows: a head, then the partial's number 1 to 24 in
// decimal ("partial_7", "phase_12"), level first.
inline constexpr auto kClavPartialHeads = std::to_array<std::string_view>({"partial_", "phase_"});
inline constexpr unsigned kClavPartials = 24;

inline constexpr std::size_t kClavStaticRowCount = 26;

// The names of the panel and sequencer rows, in table order.
std::span<const std::string_view> clav_row_names();

// Replaces the Clav's controls in the list by name and appends them: the
// panel and sequencer rows, then partial 1's level and phase, partial 2's,
// and so on to partial 24's.
void clav_controls(std::vector<Control>& controls);

}  // namespace engine
