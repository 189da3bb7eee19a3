#pragma once
// The Octet's controls: two patches, upper and lower, of 59 rows each, then 19 global rows.

#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/tables/instance_rows.h"

namespace engine {

// The two patches, upper then lower, with their name heads.
std::span<const RowInstance> octet_parts();
// The rows each patch has (without its head) and the global rows, in table
// order: the names the Octet voice reads.
std::span<const std::string_view> octet_part_row_names();
std::span<const std::string_view> octet_global_row_names();

void octet_controls(std::vector<Control>& controls);

}  // namespace engine
