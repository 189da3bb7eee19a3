#pragma once
// What the drum kits' table tests share: a kit's table as it stands in the
// instantiated design, a second run of the table, and one record held to
// every field the table gives it.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/control.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine::test {

// The kit's table, from its first row to the end of the list: the table is
// applied last, so it closes the list. Empty when the first row is missing.
inline std::span<const Control> drum_kit_table(const EngineDesign& design, std::string_view first,
                                               std::size_t count) {
  const auto rows = controls_from(design, first, count + 1);
  EXPECT_EQ(rows.size(), count) << "the table's rows close the list";
  return rows;
}

// Running the table again over the instantiated list leaves each of its
// names once, holding the same record, at the list's end.
inline void expect_drum_kit_rerun_keeps_one(EngineDesign& design, std::string_view first, std::size_t count,
                                            void (*table)(std::vector<Control>&)) {
  const std::vector<Control> before(design.controls);
  const auto rows = drum_kit_table(design, first, count);
  const std::vector<Control> once(rows.begin(), rows.end());
  table(design.controls);
  EXPECT_EQ(design.controls.size(), before.size());
  for (const Control& c : once) EXPECT_EQ(std::ranges::count(design.controls, c.name, &Control::name), 1) << c.name;
  const auto again = drum_kit_table(design, first, count);
  EXPECT_TRUE(std::ranges::equal(again, once));
  EXPECT_EQ(design.controls, before);
}

// One record as a drum kit's table writes it: no pages, neither manual flag.
struct DrumKitRecord {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;
  std::string_view source;
  std::string note;
};

inline void expect_drum_kit_record(std::span<const Control> controls, const DrumKitRecord& want) {
  SCOPED_TRACE(std::string(want.name));
  const Control* c = find_control(controls, want.name);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->label, want.label);
  EXPECT_EQ(c->unit, want.unit);
  EXPECT_EQ(c->min, want.min);
  EXPECT_EQ(c->max, want.max);
  EXPECT_EQ(c->default_value, want.default_value);
  EXPECT_TRUE(c->pages.empty());
  EXPECT_EQ(c->source, want.source);
  EXPECT_EQ(c->note, want.note);
  EXPECT_FALSE(c->range_from_manual);
  EXPECT_FALSE(c->default_from_manual);
}

}  // namespace engine::test
