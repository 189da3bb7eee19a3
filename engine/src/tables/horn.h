#pragma once
// The Horn's controls: its two parts, upper and lower, of 31 rows each, then
// the 11 rows both parts share. The names are what the Horn's voice owns:
// its owns-control predicate reads them from here.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/instance_rows.h"

namespace engine {

inline constexpr std::size_t kHornPartCount = 2;
inline constexpr std::size_t kHornPartRowCount = 31;
inline constexpr std::size_t kHornSharedRowCount = 11;

// "upper."/"UPPER " then "lower."/"LOWER ".
std::span<const RowInstance, kHornPartCount> horn_parts();

// The names of the rows each part has (without its head) and of the shared
// rows, in table order.
std::span<const std::string_view, kHornPartRowCount> horn_part_row_names();
std::span<const std::string_view, kHornSharedRowCount> horn_shared_names();

// Places all 73 controls: the upper part's rows, the lower part's, then the
// shared rows.
void horn_controls(std::vector<Control>& controls);

}  // namespace engine
