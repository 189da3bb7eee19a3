/*
 * Fills one parameter row from loose arguments, with the key doubling as the name.
 */
#pragma once
// Parameter rows for the tests' small instruments.

#include <cstdint>
#include <string>

#include "host/param_desc.h"

namespace host::testing {

inline ParamDesc make_row(std::uint32_t id, std::string key, double min, double max, double def,
                          ParamKind kind = ParamKind::Continuous, std::string group = "") {
  ParamDesc row;
  row.id = id;
  row.key = std::move(key);
  // Copied from row.key, since the argument key was moved from just above.
  row.name = row.key;
  row.group = std::move(group);
  row.min = min;
  row.max = max;
  row.default_value = def;
  row.kind = kind;
  return row;
}

}  // namespace host::testing
