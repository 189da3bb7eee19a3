#pragma once
// A parameter row as a test expects it, field by field, and the check that
// compares a built row with it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam::testing {

struct ExpectedRow {
  std::string_view key;
  std::string_view label;
  std::string_view group;
  RowKind kind;
  double min;
  double max;
  double default_value;
  std::string_view unit;
  ParamLaw law;
  ValueDisplay display;
  std::uint8_t digits;
  std::uint16_t positions;
  std::uint16_t flags;
  std::uint8_t blend;
  std::vector<std::string_view> choices;
};

// Every field but the help, which the table attaches later.
inline void expect_row_fields(const ParamRow& row, const ExpectedRow& want) {
  SCOPED_TRACE(std::string(want.key));
  EXPECT_EQ(row.key, want.key);
  EXPECT_EQ(row.label, want.label);
  EXPECT_EQ(row.group, want.group);
  EXPECT_EQ(row.kind, want.kind);
  EXPECT_EQ(row.min, want.min);
  EXPECT_EQ(row.max, want.max);
  EXPECT_EQ(row.default_value, want.default_value);
  EXPECT_EQ(row.unit, want.unit);
  EXPECT_EQ(row.law, want.law);
  EXPECT_EQ(row.display, want.display);
  EXPECT_EQ(row.digits, want.digits);
  EXPECT_EQ(row.positions, want.positions);
  EXPECT_EQ(row.flags, want.flags);
  EXPECT_EQ(row.blend, want.blend);
  EXPECT_EQ(row.choices, want.choices);
}

// A row as its builder leaves it: every field, and neither help nor try
// text yet.
inline void expect_row(const ParamRow& row, const ExpectedRow& want) {
  expect_row_fields(row, want);
  EXPECT_TRUE(row.help.empty());
  EXPECT_TRUE(row.try_text.empty());
}

inline const ParamRow* find_row(const std::vector<ParamRow>& rows, std::string_view key) {
  for (const ParamRow& row : rows) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

}  // namespace pellam::testing
