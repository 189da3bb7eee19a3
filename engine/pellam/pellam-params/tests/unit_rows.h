#pragma once
// The effect units' rows, built once: every test reads the same rows, as
// the table's readers do.

#include <vector>

#include "engine/pellam/pellam-params/fx_rows.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam::testing {

inline const std::vector<ParamRow>& unit_rows() {
  static const std::vector<ParamRow> rows = [] {
    RowBuilder builder;
    build_effect_unit_rows(builder);
    return builder.rows;
  }();
  return rows;
}

}  // namespace pellam::testing
