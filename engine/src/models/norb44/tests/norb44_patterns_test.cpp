/*
 * Tests how one part's pattern settings and held notes are read. Rows are looked up by key into a
 * set of indices, which then serves to read numbers from a base array and an override layer into
 * the player's settings. Held notes take another path: they come from the state's key list, are
 * shared out by keyboard mode and end as whole MIDI notes in a fixed array. Lookups run on the
 * real table and on small ones built here, so absent rows and short label lists can be tried. Both
 * reads must make no heap calls.
 */
#include "engine/src/models/norb44/rig/norb44_patterns.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// In the override layer NaN stands for "no override", so the base value shows through. The same
// constant also serves as a bad input in the base.
const float kPatternsNaN = std::numeric_limits<float>::quiet_NaN();

// Pairs a key's suffix with the member that holds its row index, so one loop can build the rows or
// check each looked-up index.
struct PatternsRefRow {
  const char* suffix;
  std::uint16_t PatternRowRefs::*field;
};
constexpr std::array<PatternsRefRow, 9> kPatternsRefRows{{{"pat.on", &PatternRowRefs::on},
                                         {"pat.mode", &PatternRowRefs::mode},
                                         {"pat.rate", &PatternRowRefs::rate},
                                         {"pat.order", &PatternRowRefs::order},
                                         {"pat.oct", &PatternRowRefs::oct},
                                         {"pat.swing", &PatternRowRefs::swing},
                                         {"pat.strum", &PatternRowRefs::strum},
                                         {"pat.latch", &PatternRowRefs::latch},
                                         {"pat.slot", &PatternRowRefs::slot}}};

// A table of the pattern rows of part A, less the ones named, with `rate`
// and `order` labels on the two choice rows.
std::vector<pellam::ParamRow> patterns_test_rows(const std::set<std::string>& left_out, std::size_t rate_labels,
                                           std::size_t order_labels) {
  // Only the number of labels counts in these tests, so they stay empty. A count above 20 would
  // run past the end of this array.
  static constexpr std::array<std::string_view, 20> kPatternsLabels{};
  std::vector<pellam::ParamRow> rows;
  // With this row in front no pattern row sits at index 0, so an index left at zero would point at
  // the wrong key.
  rows.push_back(pellam::make_param_row("a.level", "level", pellam::RowKind::Continuous,
                                        pellam::ValueDisplay::Number));
  for (const PatternsRefRow& r : kPatternsRefRows) {
    const std::string key = std::string("a.") + r.suffix;
    // A dropped row moves the later ones down by one index, so the lookup has to go by key and not
    // by position.
    if (left_out.contains(key)) continue;
    pellam::ParamRow row = pellam::make_param_row(key, r.suffix, pellam::RowKind::Continuous,
                                                  pellam::ValueDisplay::Number);
    if (key == "a.pat.rate") row.choices.assign(kPatternsLabels.begin(), kPatternsLabels.begin() + rate_labels);
    if (key == "a.pat.order") row.choices.assign(kPatternsLabels.begin(), kPatternsLabels.begin() + order_labels);
    rows.push_back(row);
  }
  return rows;
}

// Part 0 reads the "a." rows, while parts 1 and 7 both read the "b." rows: a part number past 1
// still lands on B.
TEST(Norb44Patterns, RowRefsFindEachPartsRows) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  const struct {
    std::uint8_t part;
    const char* prefix;
  } cases[] = {{0, "a."}, {1, "b."}, {7, "b."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.part});
    const auto refs = pattern_row_refs(table, c.part);
    ASSERT_TRUE(refs.has_value()) << refs.error();
    for (const PatternsRefRow& r : kPatternsRefRows) {
      // Goes from the found index back to its key, so two members swapped in the lookup would fail
      // here.
      EXPECT_EQ(table.key((*refs).*r.field), std::string(c.prefix) + r.suffix);
    }
    // Positions count from 0, so 18 rate labels end at position 17 and 9 order labels at 8. The
    // settings test below relies on both limits.
    EXPECT_EQ(refs->rate_choices, 18u);
    EXPECT_EQ(refs->order_choices, 9u);  // labels, not the row's 16 positions
  }
}

// With latch and oct both absent the error names oct, which comes first in the lookup's order
// although latch comes first in the alphabet. The last case leaves nothing out, but the table
// holds part A only, so part 1 already fails at its first row.
TEST(Norb44Patterns, RowRefsNameTheFirstMissingRow) {
  const struct {
    std::set<std::string> left_out;
    std::uint8_t part;
    std::string error;
  } cases[] = {
      {{"a.pat.latch", "a.pat.oct"}, 0, "a.pat.oct"},
      {{"a.pat.slot"}, 0, "a.pat.slot"},
      {{}, 1, "b.pat.on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const std::vector<pellam::ParamRow> rows = patterns_test_rows(c.left_out, 18, 9);
    const pellam::RowTableView table(rows);
    const auto refs = pattern_row_refs(table, c.part);
    ASSERT_FALSE(refs.has_value());
    EXPECT_EQ(refs.error(), c.error);
  }
}

enum class PatternsField { kRate, kOrder, kOctaves, kSlot, kSwing, kStrum, kOn, kMode, kLatch };

// Turns any setting into a float so that one case table can hold every expected value; switches
// and the mode become 1 or 0.
float patterns_field_of(const pellam::PatternSettings& s, PatternsField field) {
  switch (field) {
    case PatternsField::kRate: return s.rate;
    case PatternsField::kOrder: return s.order;
    case PatternsField::kOctaves: return s.octaves;
    case PatternsField::kSlot: return s.slot;
    case PatternsField::kSwing: return s.swing;
    case PatternsField::kStrum: return s.strum;
    case PatternsField::kOn: return s.on ? 1.0f : 0.0f;
    case PatternsField::kMode: return s.mode == pellam::PatternMode::Sequence ? 1.0f : 0.0f;
    case PatternsField::kLatch: return s.latch ? 1.0f : 0.0f;
  }
  // Reached only by a value outside the enumerators. NaN equals nothing, so the comparison in the
  // caller would fail.
  return kPatternsNaN;
}

TEST(Norb44Patterns, SettingsRoundAndHoldEachRowToThePlayersRange) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  const PatternRowRefs refs = pattern_row_refs(table, 0).value();
  // The base holds every row's default and the layer overrides nothing, so each case below changes
  // a single row.
  std::vector<float> base(table.len());
  for (std::uint16_t i = 0; i < base.size(); ++i) base[i] = table.default_value(i);
  std::vector<float> layer(table.len(), kPatternsNaN);

  // The table's defaults are the player's own.
  EXPECT_EQ(read_pattern_settings(refs, {base, layer}), pellam::PatternSettings{});

  // Choice rows are rounded first and then held to their range: octaves 2.5 becomes 3, and 6 is
  // held at 4. Slots count from 1 in the row and from 0 in the settings, so 9 is held at 8 and
  // read as 7, while 0 must not go below 0. Swing and strum are held but not rounded, and the
  // switches turn on from 0.5. The rate of 1e12 is too large for a 32-bit integer and must still
  // end at 17.
  const struct {
    std::uint16_t PatternRowRefs::*row;
    float value;
    PatternsField field;
    float expected;
  } cases[] = {
      {&PatternRowRefs::slot, 9.0f, PatternsField::kSlot, 7.0f},
      {&PatternRowRefs::slot, 8.0f, PatternsField::kSlot, 7.0f},
      {&PatternRowRefs::slot, 0.0f, PatternsField::kSlot, 0.0f},
      {&PatternRowRefs::slot, 2.5f, PatternsField::kSlot, 2.0f},  // slot 3, halves away from zero
      {&PatternRowRefs::slot, kPatternsNaN, PatternsField::kSlot, 0.0f},  // NaN override: the base's slot 1
      {&PatternRowRefs::oct, 6.0f, PatternsField::kOctaves, 4.0f},
      {&PatternRowRefs::oct, -2.0f, PatternsField::kOctaves, 1.0f},
      {&PatternRowRefs::oct, 2.5f, PatternsField::kOctaves, 3.0f},
      {&PatternRowRefs::order, 12.0f, PatternsField::kOrder, 8.0f},
      {&PatternRowRefs::order, -3.0f, PatternsField::kOrder, 0.0f},
      {&PatternRowRefs::rate, 25.0f, PatternsField::kRate, 17.0f},
      {&PatternRowRefs::rate, 1e12f, PatternsField::kRate, 17.0f},
      {&PatternRowRefs::rate, 4.5f, PatternsField::kRate, 5.0f},
      {&PatternRowRefs::swing, kPatternsNaN, PatternsField::kSwing, 0.5f},
      {&PatternRowRefs::swing, 0.9f, PatternsField::kSwing, 0.75f},
      {&PatternRowRefs::swing, 0.6f, PatternsField::kSwing, 0.6f},
      {&PatternRowRefs::strum, -1.0f, PatternsField::kStrum, 0.0f},
      {&PatternRowRefs::strum, 0.5f, PatternsField::kStrum, 0.1f},
      {&PatternRowRefs::on, 0.5f, PatternsField::kOn, 1.0f},
      {&PatternRowRefs::on, 0.49f, PatternsField::kOn, 0.0f},
      {&PatternRowRefs::mode, 0.5f, PatternsField::kMode, 1.0f},
      {&PatternRowRefs::mode, 0.49f, PatternsField::kMode, 0.0f},
      {&PatternRowRefs::mode, -2.0f, PatternsField::kMode, 0.0f},
      {&PatternRowRefs::latch, 1.0f, PatternsField::kLatch, 1.0f},
  };
  for (const auto& c : cases) {
    const std::uint16_t row = refs.*c.row;
    SCOPED_TRACE(testing::Message() << table.key(row) << " = " << c.value);
    // An override value wins over the base...
    layer[row] = c.value;
    // Declared outside the inner scope, so the checks that follow run after the heap counter has
    // gone.
    pellam::PatternSettings read;
    {
      // Read every block on the audio thread.
      const test::CountedHeapCalls heap;
      read = read_pattern_settings(refs, {base, layer});
      EXPECT_EQ(heap.calls(), 0u);
    }
    EXPECT_EQ(patterns_field_of(read, c.field), c.expected);
    // Clears the override again, or it would still be in force when the next case reads another
    // row.
    layer[row] = kPatternsNaN;
    // ...and the base alone reads the same; a NaN there is passed on.
    const float saved = base[row];
    base[row] = c.value;
    // An empty layer must be accepted as well as one full of NaN; both mean that the base decides.
    const float from_base = patterns_field_of(read_pattern_settings(refs, {base, {}}), c.field);
    // Only the two unrounded rows let a NaN in the base through. A NaN slot in the base still
    // reads as 0, like its override case.
    if (std::isnan(c.value) && (c.field == PatternsField::kSwing || c.field == PatternsField::kStrum)) {
      EXPECT_TRUE(std::isnan(from_base));
    } else {
      EXPECT_EQ(from_base, c.expected);
    }
    base[row] = saved;
  }
}

TEST(Norb44Patterns, SettingsStayWithinTheRowsLabels) {
  const struct {
    std::size_t rate_labels;
    std::size_t order_labels;
    float value;
    float rate;
    float order;
  } cases[] = {
      {4, 9, 25.0f, 3.0f, 8.0f},
      {18, 3, 25.0f, 17.0f, 2.0f},
      {0, 0, 25.0f, 0.0f, 0.0f},  // a row without labels offers position 0 only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate_labels << " rate labels, " << c.order_labels << " order labels");
    const std::vector<pellam::ParamRow> rows = patterns_test_rows({}, c.rate_labels, c.order_labels);
    const pellam::RowTableView table(rows);
    const PatternRowRefs refs = pattern_row_refs(table, 0).value();
    // Puts the same value in every row, so 25 lies past the end of both label lists: four rate
    // labels hold it at 3, three order labels at 2.
    std::vector<float> base(rows.size(), c.value);
    const pellam::PatternSettings s = read_pattern_settings(refs, {base, {}});
    EXPECT_EQ(s.rate, c.rate);
    EXPECT_EQ(s.order, c.order);
  }
}

TEST(Norb44Patterns, HeldNotesFollowTheKeyboardModeRoundedAndCapped) {
  // Seventy keys from 20 to 89; the first 64 of them end at 83.
  std::vector<double> seventy;
  std::vector<std::uint8_t> first_64;
  for (int i = 0; i < 70; ++i) seventy.push_back(20.0 + i);
  for (int i = 0; i < 64; ++i) first_64.push_back(static_cast<std::uint8_t>(20 + i));

  constexpr std::uint64_t kPatternsSingle = 0;
  constexpr std::uint64_t kPatternsDual = 1;
  constexpr std::uint64_t kPatternsSplit = 2;
  // Notes keep the order in which they are held, so the split cases give 60, 72 and 59, 40,
  // unsorted. At a split of 60, key 60 itself belongs to A and 59 to B. Key 59.5 goes to B and
  // only then becomes 60; rounding first would send it to A.
  const struct {
    const char* name;
    std::uint64_t mode;
    double split;
    std::vector<double> held;
    std::uint8_t part;
    std::vector<std::uint8_t> expected;
  } cases[] = {
      {"single: all to A", kPatternsSingle, 60.0, {64.0, 59.0}, 0, {64, 59}},
      {"single: none to B", kPatternsSingle, 60.0, {64.0, 59.0}, 1, {}},
      {"dual: all to A", kPatternsDual, 60.0, {64.0, 59.0}, 0, {64, 59}},
      {"dual: all to B", kPatternsDual, 60.0, {64.0, 59.0}, 1, {64, 59}},
      {"split: the split key and above to A", kPatternsSplit, 60.0, {59.0, 60.0, 40.0, 72.0}, 0, {60, 72}},
      {"split: below the split to B", kPatternsSplit, 60.0, {59.0, 60.0, 40.0, 72.0}, 1, {59, 40}},
      // The unrounded key picks the part: 59.5 is below the split.
      {"split: routed before rounding", kPatternsSplit, 60.0, {59.5}, 1, {60}},
      {"rounded half away and held to the MIDI range", kPatternsSingle, 60.0, {130.4, -3.0, 60.5, 61.49}, 0,
       {127, 0, 61, 61}},
      {"the first 64 only", kPatternsSingle, 60.0, seventy, 0, first_64},
      {"the first 64 of both in dual", kPatternsDual, 60.0, seventy, 1, first_64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Norb44State state;
    state.mode = c.mode;
    state.split = c.split;
    state.held_notes = c.held;
    std::array<std::uint8_t, pellam::PatternPlayer::kMaxHeld> out{};
    std::size_t count = 0;
    {
      const test::CountedHeapCalls heap;
      count = pattern_held_notes(state, c.part, out);
      EXPECT_EQ(heap.calls(), 0u);
    }
    // Compares just the part of the array that was filled, as given by the returned count.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count)),
              c.expected);
  }
}

}  // namespace
}  // namespace engine
