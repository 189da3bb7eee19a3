/*
 * Builds a QuickMap from a parameter table and checks what its apply writes when Tone, Length and
 * Space move. The map holds the slots and ranges found by key, so apply needs only a source and a
 * destination span: it reads the controls and rack positions from the source and writes the target
 * rows. Destinations are often prefilled with -7, a guard value that shows which slots were
 * written. The in-place test rests on the first test's proof that no written slot is also read as
 * a control or position. Small tables made from a few rows cover missing rows and unusual ranges.
 */
#include "engine/pellam/pellam-mod/quick_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// In an override layer this means no override, and in a bank it means no value, which leaves a
// control neutral.
constexpr float kQcNaN = std::numeric_limits<float>::quiet_NaN();

struct QcRowSpec {
  const char* key;
  double min;
  double max;
  double default_value;
};

// The rows a small table is made of, with the process table's ranges.
std::vector<ParamRow> qc_rows(std::initializer_list<QcRowSpec> specs) {
  // A row's slot is its place in this list, so the tests lay out their value vectors in the same
  // order as the specs.
  std::vector<ParamRow> rows;
  for (const QcRowSpec& spec : specs) {
    ParamRow row;
    row.key = spec.key;
    row.min = spec.min;
    row.max = spec.max;
    row.default_value = spec.default_value;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every row at its default, as a Sound nobody touched.
std::vector<float> qc_defaults(const ParamTableView& table) {
  std::vector<float> values(table.len());
  // A loop over every slot gives a bank as long as the table, so any slot the map found in that
  // table can index it.
  for (std::size_t slot = 0; slot < values.size(); ++slot) {
    values[slot] = table.default_value(static_cast<std::uint16_t>(slot));
  }
  return values;
}

// The defaults with Tone, Length and Space set; Motion stays neutral.
std::vector<float> qc_controls_set(const ParamTableView& table, const QuickMap& map, float tone, float length,
                                   float space) {
  std::vector<float> values = qc_defaults(table);
  values[map.tone.slot] = tone;
  values[map.length.slot] = length;
  values[map.space.slot] = space;
  return values;
}

// Looks a slot up by key and fails the running test when the row is missing. gtest's fatal ASSERT
// macros need a void function, so this one reports with EXPECT and still has to return something,
// kNoSlot.
std::uint16_t qc_slot(const ParamTableView& table, const std::string& key) {
  const auto slot = table.find(key);
  EXPECT_TRUE(slot.has_value()) << key;
  return slot.value_or(kNoSlot);
}

// Gathers the slots that apply may write: cutoffs, envelope times, sends and unit mixes. Rows the
// table lacks show up as kNoSlot, and controls and rack positions are left out because apply only
// reads them. A new kind of target has to be added here too, or the overlap and guard checks would
// miss it.
std::vector<std::uint16_t> qc_target_slots(const QuickMap& map) {
  std::vector<std::uint16_t> slots;
  for (const QuickRangeTarget& target : map.cutoffs) slots.push_back(target.slot);
  for (const QuickRangeTarget& target : map.env_times) slots.push_back(target.slot);
  for (const std::uint16_t send : map.sends) slots.push_back(send);
  for (const QuickUnitMix& mix : map.mixes) slots.push_back(mix.mix_slot);
  return slots;
}

TEST(QuickControls, MapOnTheProcessTableBindsEveryRowAndNoTargetFeedsAnother) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);

  struct Control {
    BoundValue bound;
    const char* key;
    float neutral;
  };
  // Besides its slot, each control carries its neutral value as the literal, which takes over when
  // the row is missing: 0 for Tone and Motion, which shift, and 1 for Length and Space, which
  // multiply.
  for (const Control& control : {Control{map.tone, "qc.tone", 0.0f}, Control{map.length, "qc.length", 1.0f},
                                 Control{map.motion, "qc.motion", 0.0f}, Control{map.space, "qc.space", 1.0f}}) {
    EXPECT_EQ(control.bound.slot, qc_slot(table, control.key)) << control.key;
    EXPECT_EQ(control.bound.literal, control.neutral) << control.key;
  }

  // The order is part of the contract, since later tests pick targets by index.
  const char* const cutoff_keys[] = {"a.f1.cut", "a.f2.cut", "b.f1.cut", "b.f2.cut"};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint16_t slot = qc_slot(table, cutoff_keys[i]);
    EXPECT_EQ(map.cutoffs[i].slot, slot) << cutoff_keys[i];
    // The row's range is copied into the map when it is built, which is how apply can clamp
    // without being given the table.
    EXPECT_EQ(map.cutoffs[i].min, table.range(slot).first) << cutoff_keys[i];
    EXPECT_EQ(map.cutoffs[i].max, table.range(slot).second) << cutoff_keys[i];
  }
  const char* const time_keys[] = {"a.aenv.a", "a.aenv.d", "a.aenv.r", "b.aenv.a", "b.aenv.d", "b.aenv.r"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(map.env_times[i].slot, qc_slot(table, time_keys[i])) << time_keys[i];
  EXPECT_EQ(map.sends[0], qc_slot(table, "a.lay.send"));
  EXPECT_EQ(map.sends[1], qc_slot(table, "b.lay.send"));

  const char* const units[] = {"verb1", "verb2", "delay1", "delay2"};
  for (std::size_t i = 0; i < 4; ++i) {
    // The mixes run from unit 9 for verb1 to unit 12 for delay2. These are the numbers a rack
    // position row holds when the unit is placed there.
    EXPECT_EQ(map.mixes[i].unit_number, static_cast<float>(9 + i)) << units[i];
    EXPECT_EQ(map.mixes[i].mix_slot, qc_slot(table, std::string(units[i]) + ".mix")) << units[i];
  }
  const char* const position_keys[] = {"fxa.slot1", "fxa.slot2", "fxa.slot3", "fxb.slot1", "fxb.slot2",
                                       "fxb.slot3", "fxm.slot1", "fxm.slot2", "fxm.slot3"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(map.rack_positions[i], qc_slot(table, position_keys[i]));

  // Writing in place is only safe while no target is read as a control, as
  // a position or as another target.
  std::set<std::uint16_t> written;
  for (const std::uint16_t slot : qc_target_slots(map)) {
    // This must stop the test: a kNoSlot would enter the set like a real slot and confuse the
    // checks that follow.
    ASSERT_NE(slot, kNoSlot);
    EXPECT_TRUE(written.insert(slot).second) << "slot " << slot << " is two targets";
  }
  // These are the slots apply reads to decide what to do. If one were also written, an in-place
  // run could change a control or position before its last use.
  std::vector<std::uint16_t> read = {map.tone.slot, map.length.slot, map.motion.slot, map.space.slot};
  read.insert(read.end(), map.rack_positions.begin(), map.rack_positions.end());
  for (const std::uint16_t slot : read) EXPECT_EQ(written.count(slot), 0u) << "slot " << slot;
}

TEST(QuickControls, FindUnitMixNumbersFromTheRackUnitList) {
  const std::vector<ParamRow> rows = qc_rows({{"verb2.mix", 0, 1, 0.3}});
  const RowTableView table(rows);
  struct Case {
    const char* unit;
    float number;
    std::uint16_t slot;
  };
  // The number comes from the unit list and the slot from the table, so verb1 keeps number 9
  // although this table has no row for it. A name outside the list gets -1, and verb2's mix is
  // slot 0 because it is the only row.
  for (const Case& c : {Case{"verb2", 10.0f, 0}, Case{"verb1", 9.0f, kNoSlot}, Case{"delay2", 12.0f, kNoSlot},
                        Case{"eq1", 1.0f, kNoSlot}, Case{"util2", 25.0f, kNoSlot}, Case{"verb9", -1.0f, kNoSlot}}) {
    const QuickUnitMix mix = find_unit_mix(table, c.unit);
    EXPECT_EQ(mix.unit_number, c.number) << c.unit;
    EXPECT_EQ(mix.mix_slot, c.slot) << c.unit;
  }
}

TEST(QuickControls, QuickValuesReadOverridesAndClampToTheirRanges) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  struct Case {
    float tone_base, tone_over;
    float length_base, space_base;
    QuickValues expected;
  };
  // An override wins over the bank, so -0.75 replaces 0.25. Clamping follows: 3 gives Tone 1, 0.1
  // gives Length 0.25, and -1 gives Space 0.
  const Case cases[] = {
      {0.25f, kQcNaN, 2.0f, 0.5f, {0.25f, 2.0f, 0.0f, 0.5f}},
      {0.25f, -0.75f, 2.0f, 0.5f, {-0.75f, 2.0f, 0.0f, 0.5f}},
      {3.0f, kQcNaN, 0.1f, -1.0f, {1.0f, 0.25f, 0.0f, 0.0f}},
      {-3.0f, kQcNaN, 9.0f, 5.0f, {-1.0f, 4.0f, 0.0f, 2.0f}},
      // A NaN in the bank is no value: the control stays neutral.
      {kQcNaN, kQcNaN, kQcNaN, kQcNaN, {0.0f, 1.0f, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    std::vector<float> bank = qc_defaults(table);
    // The layer is NaN everywhere except where a case sets Tone, so Length and Space must come
    // from the bank.
    std::vector<float> layer(table.len(), kQcNaN);
    bank[map.tone.slot] = c.tone_base;
    layer[map.tone.slot] = c.tone_over;
    bank[map.length.slot] = c.length_base;
    bank[map.space.slot] = c.space_base;
    const QuickValues got = quick_values(map, BankView{bank, layer});
    EXPECT_EQ(got.tone, c.expected.tone) << c.tone_base << " " << c.tone_over;
    EXPECT_EQ(got.length, c.expected.length) << c.length_base;
    EXPECT_EQ(got.motion, c.expected.motion);
    EXPECT_EQ(got.space, c.expected.space) << c.space_base;
    // With no override in the layer, the overload that takes a plain bank must give the same
    // values.
    if (std::isnan(c.tone_over)) {
      const QuickValues plain = quick_values(map, std::span<const float>(bank));
      EXPECT_EQ(plain.tone, got.tone);
      EXPECT_EQ(plain.space, got.space);
    }
  }

  // A bank shorter than the table reads the controls as neutral.
  const std::vector<float> short_bank(1, 0.5f);
  // The bank's only value, 0.5, is neutral for none of the controls checked, so a control that
  // picked it up would show.
  const QuickValues cut = quick_values(map, std::span<const float>(short_bank));
  EXPECT_EQ(cut.tone, 0.0f);
  EXPECT_EQ(cut.length, 1.0f);
  EXPECT_EQ(cut.space, 1.0f);
}

// One cutoff under Tone in a table of two rows, so each case can set the
// row's own range.
TEST(QuickControls, ToneMovesCutoffsTwoOctavesWithinTheBandAndTheRowRange) {
  struct Case {
    float tone;
    double row_min, row_max;
    float start;
    float expected;
  };
  // The cutoff is multiplied by 2 to the power of 2 * tone, so Tone -1 takes 1000 to 250 and Tone
  // 0.5 takes it to 2000. The result is held to 20..20000 and to the row's range, whichever is
  // tighter: 3000 * 4 = 12000 stops at a row maximum of 8000, and 60 / 4 = 15 stops at 20 even
  // when the row goes down to 0.
  const Case cases[] = {
      {-1.0f, 20, 20000, 1000.0f, 250.0f},
      {-1.0f, 20, 20000, 60.0f, 20.0f},    // 15 Hz is below the band
      {-1.0f, 0, 30000, 60.0f, 20.0f},     // the row allows it, the band does not
      {-1.0f, 100, 8000, 200.0f, 100.0f},  // the row's minimum
      {1.0f, 20, 20000, 1000.0f, 4000.0f},
      {1.0f, 20, 20000, 6000.0f, 20000.0f},
      {1.0f, 0, 30000, 6000.0f, 20000.0f},
      {1.0f, 100, 8000, 3000.0f, 8000.0f},  // the row's maximum
      {0.5f, 20, 20000, 1000.0f, 2000.0f},
      {-0.5f, 20, 20000, 1000.0f, 500.0f},
      {0.0f, 100, 8000, 30000.0f, 30000.0f},  // neutral copies, even out of range
  };
  for (const Case& c : cases) {
    // Tone is slot 0 and the cutoff slot 1, which is the layout of the two-value source below.
    const std::vector<ParamRow> rows = qc_rows({{"qc.tone", -1, 1, 0}, {"b.f2.cut", c.row_min, c.row_max, 8000}});
    const RowTableView table(rows);
    const QuickMap map = build_quick_map(table);
    const std::vector<float> source = {c.tone, c.start};
    std::vector<float> destination = {-7.0f, -7.0f};
    map.apply(source, destination);
    // The tolerance is relative, one millionth of the expected value, so it is equally strict at
    // 20 Hz and at 20000 Hz.
    EXPECT_NEAR(destination[1], c.expected, c.expected * 1e-6f)
        << "tone " << c.tone << " on " << c.start << " in " << c.row_min << ".." << c.row_max;
    EXPECT_EQ(destination[0], -7.0f) << "the control itself is no target";
  }

  // The same on the process table's four cutoffs.
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  std::vector<float> values = qc_defaults(table);
  const float starts[] = {1000.0f, 50.0f, 6000.0f, 20000.0f};
  for (std::size_t i = 0; i < 4; ++i) values[map.cutoffs[i].slot] = starts[i];
  values[map.tone.slot] = -1.0f;
  std::vector<float> down = values;
  map.apply(values, down);
  // Only the second start reaches a limit here: 50 / 4 = 12.5 is lifted to 20. On the way up 6000
  // and 20000 both stop at 20000.
  const float lowered[] = {250.0f, 20.0f, 1500.0f, 5000.0f};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(down[map.cutoffs[i].slot], lowered[i], lowered[i] * 1e-6f) << i;
  values[map.tone.slot] = 1.0f;
  std::vector<float> up = values;
  map.apply(values, up);
  const float raised[] = {4000.0f, 200.0f, 20000.0f, 20000.0f};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(up[map.cutoffs[i].slot], raised[i], raised[i] * 1e-6f) << i;
}

TEST(QuickControls, LengthScalesPositiveEnvelopeTimesWithinTheRow) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  struct Case {
    float length;
    float start;
    float expected;
  };
  // The process table's envelope times run 0.001..20 s.
  const Case cases[] = {
      {4.0f, 0.5f, 2.0f},      {4.0f, 0.0f, 0.0f},   {4.0f, 8.0f, 20.0f},  {0.25f, 2.0f, 0.5f},
      {0.25f, 0.002f, 0.001f}, {4.0f, -1.0f, -1.0f}, {1.0f, 30.0f, 30.0f}, {2.0f, 1.5f, 3.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> source = qc_defaults(table);
    source[map.length.slot] = c.length;
    for (const QuickRangeTarget& time : map.env_times) source[time.slot] = c.start;
    std::vector<float> destination(source.size(), -7.0f);
    map.apply(source, destination);
    for (const QuickRangeTarget& time : map.env_times) {
      // An exact comparison works because the lengths used are powers of two, which scale a float
      // without rounding.
      EXPECT_EQ(destination[time.slot], c.expected) << "length " << c.length << " on " << c.start;
    }
  }
  // Sustain is a level, not a time.
  std::vector<float> source = qc_defaults(table);
  source[map.length.slot] = 4.0f;
  std::vector<float> destination(source.size(), -7.0f);
  map.apply(source, destination);
  // The sustain row keeps its guard value even with Length at 4, so apply did not write it.
  EXPECT_EQ(destination[qc_slot(table, "a.aenv.s")], -7.0f);
}

TEST(QuickControls, SpaceScalesSendsAndOnlyPlacedReverbAndDelayMixes) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  const std::uint16_t verb1 = map.mixes[0].mix_slot;
  const std::uint16_t delay2 = map.mixes[3].mix_slot;
  struct Case {
    const char* what;
    float space;
    const char* position;  // where a unit is placed, or nullptr
    float unit;
    float verb1_mix, delay2_mix;
  };
  // Mixes start at 0.4 (verb1) and 0.8 (delay2).
  const Case cases[] = {
      {"verb1 in fxb", 1.5f, "fxb.slot2", 9.0f, 0.6f, 0.8f},
      {"delay2 on the master", 1.5f, "fxm.slot3", 12.0f, 0.4f, 1.0f},
      {"within half a unit", 0.5f, "fxa.slot1", 9.4f, 0.2f, 0.8f},
      {"within half a unit below", 0.5f, "fxa.slot3", 8.6f, 0.2f, 0.8f},
      {"half a unit away is another", 0.5f, "fxa.slot1", 9.5f, 0.4f, 0.8f},
      {"verb2 is not verb1", 1.5f, "fxa.slot1", 10.0f, 0.4f, 0.8f},
      {"only in the aux chain", 1.5f, "fxx.slot1", 9.0f, 0.4f, 0.8f},
      {"not placed at all", 1.5f, nullptr, 0.0f, 0.4f, 0.8f},
      {"space 1 leaves a placed mix", 1.0f, "fxb.slot1", 9.0f, 0.4f, 0.8f},
      {"space 0 silences a placed mix", 0.0f, "fxb.slot1", 9.0f, 0.0f, 0.8f},
  };
  for (const Case& c : cases) {
    std::vector<float> source = qc_defaults(table);
    source[map.space.slot] = c.space;
    source[verb1] = 0.4f;
    source[delay2] = 0.8f;
    source[map.sends[0]] = 0.8f;
    source[map.sends[1]] = 0.4f;
    if (c.position != nullptr) source[qc_slot(table, c.position)] = c.unit;
    // The destination starts as a copy, so an unscaled mix reads 0.4 or 0.8 whether apply copies
    // it or leaves it alone.
    std::vector<float> destination = source;
    map.apply(source, destination);
    EXPECT_FLOAT_EQ(destination[verb1], c.verb1_mix) << c.what;
    EXPECT_FLOAT_EQ(destination[delay2], c.delay2_mix) << c.what;
    // Sends follow Space wherever the units are placed, with the same cap: 1.5 * 0.8 stops at 1
    // and 1.5 * 0.4 gives 0.6.
    EXPECT_FLOAT_EQ(destination[map.sends[0]], std::min(c.space * 0.8f, 1.0f)) << c.what;
    EXPECT_FLOAT_EQ(destination[map.sends[1]], std::min(c.space * 0.4f, 1.0f)) << c.what;
  }
}

TEST(QuickControls, NeutralControlsCopyEveryTargetAndTouchNothingElse) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  std::mt19937 random(7);
  // The spread goes far outside the ranges of the target rows, so clamping a value that should
  // only be copied would show.
  std::uniform_real_distribution<float> any(-5.0f, 30000.0f);
  std::vector<float> source = qc_defaults(table);
  for (const std::uint16_t slot : qc_target_slots(map)) source[slot] = any(random);
  // A NaN and a zero time are the values that arithmetic or a clamp would most easily change, so
  // both are planted among the targets.
  source[map.cutoffs[2].slot] = kQcNaN;
  source[map.env_times[4].slot] = 0.0f;
  source[map.rack_positions[0]] = 9.0f;  // verb1 placed, yet Space is 1

  std::vector<float> destination(source.size(), -7.0f);
  map.apply(source, destination);
  std::set<std::uint16_t> targets;
  for (const std::uint16_t slot : qc_target_slots(map)) {
    targets.insert(slot);
    // Bits are compared and not floats, because NaN does not equal itself and -0 equals 0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(destination[slot]), std::bit_cast<std::uint32_t>(source[slot]))
        << table.key(slot);
  }
  // Slots outside the target list must still hold the guard, which shows that apply writes its
  // targets and does not copy the whole bank.
  for (std::size_t slot = 0; slot < destination.size(); ++slot) {
    if (targets.count(static_cast<std::uint16_t>(slot)) == 0) {
      ASSERT_EQ(destination[slot], -7.0f) << slot;
    }
  }
}

TEST(QuickControls, MissingRowsFallBackAndAreSkipped) {
  // No qc.space: Space is the literal 1 and never acts, however loud the
  // sends are. No length row either, and only one filter.
  const std::vector<ParamRow> rows = qc_rows({{"qc.tone", -1, 1, 0},
                                              {"a.f1.cut", 20, 20000, 8000},
                                              {"a.lay.send", 0, 1, 0},
                                              {"b.lay.send", 0, 1, 0},
                                              {"verb1.mix", 0, 1, 0.3},
                                              {"fxa.slot1", 0, 31, 0},
                                              {"a.aenv.r", 0.001, 20, 0.25}});
  const RowTableView table(rows);
  const QuickMap map = build_quick_map(table);
  EXPECT_EQ(map.space.slot, kNoSlot);
  EXPECT_EQ(map.space.literal, 1.0f);
  EXPECT_EQ(map.length.slot, kNoSlot);
  EXPECT_EQ(map.length.literal, 1.0f);
  EXPECT_EQ(map.motion.literal, 0.0f);
  EXPECT_EQ(map.cutoffs[1].slot, kNoSlot);
  // A missing row gets the placeholder range 0 to 1. It has no slot, so the range has nothing to
  // clamp.
  EXPECT_EQ(map.cutoffs[1].min, 0.0f);
  EXPECT_EQ(map.cutoffs[1].max, 1.0f);
  EXPECT_EQ(map.rack_positions[1], kNoSlot);
  EXPECT_EQ(map.mixes[1].mix_slot, kNoSlot);
  // The number is known without the row, as with find_unit_mix above.
  EXPECT_EQ(map.mixes[1].unit_number, 10.0f);

  // The values follow the row order: Tone 1, a cutoff of 1000, the two sends, verb1's mix, a
  // position holding verb1, and a release time.
  const std::vector<float> source = {1.0f, 1000.0f, 0.9f, 0.6f, 0.7f, 9.0f, 0.5f};
  std::vector<float> destination(source.size(), -7.0f);
  map.apply(source, destination);
  // Only the cutoff changes, 1000 * 4 = 4000. The sends, the mix and the release are copied
  // because Space and Length fall back to 1, even though verb1 is placed. Tone and the position
  // are no targets, so they keep the guard.
  const std::vector<float> expected = {-7.0f, 4000.0f, 0.9f, 0.6f, 0.7f, -7.0f, 0.5f};
  for (std::size_t slot = 0; slot < expected.size(); ++slot) {
    EXPECT_FLOAT_EQ(destination[slot], expected[slot]) << table.key(static_cast<std::uint16_t>(slot));
  }

  // A table with none of the rows binds nothing and writes nothing.
  const RowTableView empty(std::span<const ParamRow>{});
  const QuickMap none = build_quick_map(empty);
  for (const std::uint16_t slot : qc_target_slots(none)) EXPECT_EQ(slot, kNoSlot);
  // With no slot bound, apply has to accept two empty spans without touching them.
  none.apply({}, {});
}

TEST(QuickControls, SlotsPastEitherSpanAreNeitherReadNorWritten) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  // The three controls sit at their upper limits, so apply takes its scaling paths here and not
  // the plain copies.
  const std::vector<float> source = qc_controls_set(table, map, 1.0f, 4.0f, 2.0f);

  // A destination cut short before the highest target: the rows past its
  // end keep their guard values.
  std::vector<std::uint16_t> slots = qc_target_slots(map);
  std::sort(slots.begin(), slots.end());
  // Cutting at the highest target's own slot number leaves that slot just outside the span, while
  // the targets below it stay inside.
  const std::size_t cut = slots.back();
  std::vector<float> destination(source.size(), -7.0f);
  map.apply(source, std::span<float>(destination).first(cut));
  EXPECT_EQ(destination[slots.back()], -7.0f);
  for (std::size_t slot = cut; slot < destination.size(); ++slot) {
    ASSERT_EQ(destination[slot], -7.0f) << slot;
  }
  // The lowest target was written, so a short destination skips only the rows beyond its end and
  // does not stop the whole call.
  EXPECT_NE(destination[slots.front()], -7.0f);

  // A source too short to hold the controls reads them as neutral and
  // copies the targets it reaches; the one past its end is not written.
  const std::vector<ParamRow> rows = qc_rows({{"a.f1.cut", 20, 20000, 8000},
                                              {"a.aenv.r", 0.001, 20, 0.25},
                                              {"a.lay.send", 0, 1, 0},
                                              {"qc.tone", -1, 1, 0},
                                              {"qc.length", 0.25, 4, 1},
                                              {"qc.space", 0, 2, 1}});
  // The targets come first and the controls last in this table, so a prefix of the source can hold
  // targets without holding any control.
  const RowTableView small(rows);
  const QuickMap small_map = build_quick_map(small);
  const std::vector<float> values = {1000.0f, 0.5f, 0.4f, 1.0f, 4.0f, 2.0f};
  std::vector<float> whole(values.size(), -7.0f);
  small_map.apply(values, whole);
  // With the full source all three controls act: 1000 * 4, 0.5 * 4 and 0.4 * 2.
  EXPECT_EQ(whole[0], 4000.0f);
  EXPECT_EQ(whole[1], 2.0f);
  EXPECT_EQ(whole[2], 0.8f);
  std::vector<float> part(values.size(), -7.0f);
  // Two source values reach the cutoff and the release but no control, so both are copied
  // unchanged. The send at slot 2 has no source value, so its destination keeps the guard although
  // the destination itself is long enough.
  small_map.apply(std::span<const float>(values).first(2), part);
  EXPECT_EQ(part[0], 1000.0f);
  EXPECT_EQ(part[1], 0.5f);
  EXPECT_EQ(part[2], -7.0f);
}

// Random values on every row, units scattered over the position rows, and
// controls anywhere (out of range too): the in-place application must match
// the one from a separate copy bit for bit.
TEST(QuickControls, InPlaceEqualsCopy) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  // A fixed seed repeats the same 200 rounds on each run, so the round number in a failure message
  // leads back to the same bank.
  std::mt19937 random(20261218);
  std::uniform_real_distribution<float> unit_interval(0.0f, 1.0f);
  std::uniform_int_distribution<int> unit_number(0, 25);
  std::uniform_real_distribution<float> near_unit(-0.6f, 0.6f);
  std::uniform_real_distribution<float> control(-1.5f, 4.5f);
  for (int round = 0; round < 200; ++round) {
    std::vector<float> base(table.len());
    for (std::size_t slot = 0; slot < base.size(); ++slot) {
      const auto [min, max] = table.range(static_cast<std::uint16_t>(slot));
      base[slot] = min + (max - min) * unit_interval(random);
    }
    for (const std::uint16_t position : map.rack_positions) {
      // The offset goes past half a unit on both sides, so some positions stop counting as the
      // number drawn: 9 + 0.55 is no longer verb1.
      base[position] = static_cast<float>(unit_number(random)) + near_unit(random);
    }
    // This gives Tone from -3 to 3, well past its range of -1 to 1, so clamping the controls is
    // part of what has to match.
    base[map.tone.slot] = control(random) - 1.5f;
    base[map.length.slot] = control(random);
    // Every fifth round sets Space to exactly 1, because random draws would hardly ever land on
    // the neutral case. The other rounds span -0.75 to 2.25, a little beyond both ends of 0 to 2.
    base[map.space.slot] = round % 5 == 0 ? 1.0f : control(random) * 0.5f;
    // A zero time is copied and not scaled, and a random draw is unlikely to hit it, so every
    // seventh round plants one.
    if (round % 7 == 0) base[map.env_times[round % 6].slot] = 0.0f;

    std::vector<float> copied = base;
    map.apply(base, copied);
    std::vector<float> in_place = base;
    // Source and destination are the same memory here. The results can match only if each target
    // is computed from its own old value and from slots that apply does not write.
    map.apply(in_place, in_place);
    for (std::size_t slot = 0; slot < base.size(); ++slot) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place[slot]), std::bit_cast<std::uint32_t>(copied[slot]))
          << "round " << round << " " << table.key(static_cast<std::uint16_t>(slot));
    }
  }
}

TEST(QuickControls, ApplyingAllocatesNothing) {
  const ParamTableView& table = param_table_view();
  const QuickMap map = build_quick_map(table);
  std::vector<float> source = qc_controls_set(table, map, 0.3f, 2.0f, 1.5f);
  // This position is the second one in fxb and 11 is delay1, so the loop also runs the scaling of
  // a placed mix.
  source[map.rack_positions[4]] = 11.0f;
  std::vector<float> destination = source;
  {
    // Counting is confined to this block, after the vectors and the map are built, so their own
    // allocations stay out of the total.
    engine::test::CountedHeapCalls heap;
    for (int i = 0; i < 10000; ++i) {
      map.apply(source, destination);
      // The in-place call is counted as well, so it may not fall back on a temporary copy.
      map.apply(destination, destination);
    }
    EXPECT_EQ(heap.calls(), 0u);
  }
}

}  // namespace
}  // namespace pellam
