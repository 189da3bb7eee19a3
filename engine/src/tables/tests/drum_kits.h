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
  table(design.controls.edit());
  EXPECT_EQ(design.controls.size(), before.size());
  for (const Control& c : once) EXPECT_EQ(std::ranges::count(design.controls, c.name, &Control::name), 1) << c.name;
  const auto again = drum_kit_table(design, first, count);
  EXPECT_TRUE(std::ranges::equal(again, once));
  EXPECT_EQ(design.controls, before);
}

// One of a kit's composed records, held to every field: the row's figures
// and texts, the source as given, the note the lead-in and the help joined
// with "; " (the help alone without a lead-in), no pages, neither manual
// flag.
inline void expect_drum_kit_record(std::span<const Control> controls, const ControlRow& row,
                                   std::string_view lead_in, std::string_view source) {
  SCOPED_TRACE(std::string(row.name));
  const Control* c = find_control(controls, row.name);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->label, row.label);
  EXPECT_EQ(c->unit, row.unit);
  EXPECT_EQ(c->min, row.min);
  EXPECT_EQ(c->max, row.max);
  EXPECT_EQ(c->default_value, row.default_value);
  EXPECT_TRUE(c->pages.empty());
  EXPECT_EQ(c->source, source);
  EXPECT_EQ(c->note, lead_in.empty() ? std::string(row.help) : std::string(lead_in) + "; " + std::string(row.help));
  EXPECT_FALSE(c->range_from_manual);
  EXPECT_FALSE(c->default_from_manual);
}

}  // namespace engine::test
