#pragma once
// The Norb44 control table: 1,400 rows in a fixed order (the voice's own
// controls, the Pellam layers, modulation, views, racks, effects, patterns
// and sample engines, and last the read-only voice count). Documents, presets
// and the host address controls by name and the panel walks them by index,
// so neither the order nor the count may change.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

// One static row of the table. Built once per process, never changed.
struct Norb44Row {
  std::string name;
  std::string label;
  std::string unit;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
  std::string help;
};

inline constexpr std::size_t kNorb44RowCount = 1400;

// Without the extra filter models only the three state-variable responses
// exist, so the filter type controls must not offer positions that play
// nothing: they end at this position, with this help.
inline constexpr double kThreeFilterTypesMax = 2.0;
inline constexpr std::string_view kThreeFilterTypesHelp =
    "positions (0, LP; 1, BP; 2, HP); the filter sections' response: low-pass (0), band-pass (1) "
    "or high-pass (2)";

// The rows in table order; the texts of the Pellam rows are taken from the
// Pellam parameter table on first use.
std::span<const Norb44Row> norb44_rows();

// Every row converted into a control, in table order. Without the
// "filter_types" build feature the two parts' filter type controls keep only
// their first three positions. Converted once per feature word by whichever
// thread asks first, and kept for the process.
const std::vector<Control>& norb44_row_controls(std::uint32_t features);

// Replaces any control of `controls` named like a table row and appends the
// whole table at the end; the other controls keep their order.
void norb44_controls(std::vector<Control>& controls, std::uint32_t features);

}  // namespace engine
