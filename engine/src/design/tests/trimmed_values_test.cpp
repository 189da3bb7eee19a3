#include "engine/src/design/trimmed_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

EngineDesign ten_knob() { return test::design_with({}, {}, {{"knob", 0, 10, 5}}); }

void trim(EngineDesign& design, const std::string& name, double scale, double offset) {
  if (!design.document.vintage) design.document.vintage = Vintage{};
  design.document.vintage->trims[name] = Trim{scale, offset};
}

TEST(TrimmedControlValues, WithoutTrimsTheStoredValuesAsTheyAre) {
  EngineDesign design = ten_knob();
  test::store(design, {{"knob", 12.0}, {"nobody", -3.0}});
  for (int vintage = 0; vintage < 2; ++vintage) {
    if (vintage == 1) design.document.vintage = Vintage{};  // present, no trims
    const ControlValues values = trimmed_control_values(design);
    EXPECT_EQ(values.size(), 2U);
    EXPECT_EQ(values.at("knob"), 12.0);
    EXPECT_EQ(values.at("nobody"), -3.0);
  }
}

TEST(TrimmedControlValues, WorkedExamples) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> stored;
    double scale;
    double offset;
    double expected;
  };
  const Case cases[] = {
      {8.0, 0.5, 0.1, 5.0},            // u 0.8 -> 0.5
      {std::nullopt, 0.5, 0.1, 3.5},   // the default 5 is trimmed
      {7.0, 1.0, 0.0, 7.0},            // identity trim
      {12.0, 1.0, 0.0, 10.0},          // pulled into the range
      {-4.0, 0.0, 1.0, 10.0},          // always at max
      {3.0, 2.0, 0.5, 10.0},           // clamped after the trim
      // Out of range before the trim: held to the range first, so the
      // trim starts from the top or the bottom, not beyond them.
      {20.0, 0.5, 0.0, 5.0},           // u 2 -> 1 -> 0.5 (unheld: 1 -> 10)
      {-10.0, 0.5, 0.25, 2.5},         // u -1 -> 0 -> 0.25 (unheld: -0.25 -> 0)
  };
  for (const Case& c : cases) {
    EngineDesign design = ten_knob();
    if (c.stored) test::store(design, {{"knob", *c.stored}});
    trim(design, "knob", c.scale, c.offset);
    EXPECT_DOUBLE_EQ(trimmed_control_values(design).at("knob"), c.expected)
        << "stored " << c.stored.value_or(kNaN) << " scale " << c.scale;
  }
}

TEST(TrimmedControlValues, UntrimmableValuesStay) {
  EngineDesign design = test::design_with({}, {}, {{"fixed", 2, 2, 2}, {"knob", 0, 10, 5}});
  trim(design, "fixed", 0.0, 1.0);
  trim(design, "ghost", 0.0, 1.0);
  const double inf = std::numeric_limits<double>::infinity();
  test::store(design, {{"knob", inf}});
  trim(design, "knob", 0.5, 0.0);
  const ControlValues values = trimmed_control_values(design);
  EXPECT_EQ(values.at("fixed"), 2.0);  // empty range: the default, untrimmed
  EXPECT_EQ(values.count("ghost"), 0U);
  EXPECT_EQ(values.at("knob"), inf);
}

TEST(TrimmedControlValues, FirstControlOfANameCounts) {
  EngineDesign design = test::design_with({}, {}, {{"knob", 0, 10, 5}, {"knob", 0, 100, 50}});
  trim(design, "knob", 1.0, 0.0);
  EXPECT_EQ(trimmed_control_values(design).at("knob"), 5.0);
}

// The slots read exactly what `control_value` reads from the trimmed map,
// for every control of the design, before and after the document changes.
void expect_slots_match(const EngineDesign& design, const TrimmedSlots& slots,
                        const std::string& what) {
  const ControlValues values = trimmed_control_values(design);
  for (const Control& control : design.controls) {
    const double expected = control_value(design.controls, control.name, values);
    const double got = slots.value(control.name);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << what << " " << control.name;
    } else {
      EXPECT_EQ(got, expected) << what << " " << control.name;
    }
    const auto held = values.find(control.name);
    const std::optional<double> map_held =
        held == values.end() ? std::nullopt : std::optional<double>(held->second);
    const std::optional<double> slot_held = slots.held(*slots.slot(control.name));
    ASSERT_EQ(slot_held.has_value(), map_held.has_value()) << what << " " << control.name;
    if (map_held && !std::isnan(*map_held)) {
      EXPECT_EQ(*slot_held, *map_held) << what;
    }
  }
}

TEST(OverriddenControlValues, OverridesReplaceTheTrimmedValuesAndAreReadThroughTheControl) {
  EngineDesign design = ten_knob();
  design.controls.push_back(Control::make("test", "other", "other", 0, 1, 0.25, "", ""));
  test::store(design, {{"knob", 4.0}, {"other", 0.5}});
  trim(design, "knob", 0.5, 0.0);
  EXPECT_EQ(overridden_control_values(design, {}), trimmed_control_values(design));

  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const ControlValues overrides = {{"other", kNaN}, {"knob", 42.0}, {"ghost", 1.0}};
  const ControlValues values = overridden_control_values(design, overrides);
  EXPECT_EQ(values.at("knob"), 42.0);  // laid over the trimmed 2.0, not clamped here
  EXPECT_EQ(values.at("ghost"), 1.0);  // carried though no control reads it
  EXPECT_EQ(control_value(design.controls, "knob", values), 10.0);
  EXPECT_EQ(control_value(design.controls, "other", values), 0.25);  // NaN reads the default
  EXPECT_EQ(design.document.controls.at("knob"), 4.0);  // the design is unchanged
}

TEST(TrimmedSlots, ReadWhatTheTrimmedMapReads) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EngineDesign design = test::design_with({}, {},
                                          {{"knob", 0, 10, 5},
                                           {"fixed", 2, 2, 2},
                                           {"inverted", 4, 1, 3},
                                           {"knob", 0, 100, 50},
                                           {"quiet", -1, 1, 0.25},
                                           {"far", 0, 1, 0}});
  test::store(design, {{"knob", 12.0}, {"inverted", 3.5}, {"quiet", kNaN}, {"far", inf},
                       {"nobody", 7.0}});
  TrimmedSlots slots(design);
  EXPECT_EQ(slots.size(), 5U);  // one per name
  // The slots follow the list, in the order the names first come.
  const std::vector<std::string_view> in_list = {"knob", "fixed", "inverted", "quiet", "far"};
  for (std::size_t i = 0; i < in_list.size(); ++i) {
    EXPECT_EQ(slots.name(i), in_list[i]);
    EXPECT_EQ(slots.slot(in_list[i]), i) << in_list[i];
  }
  EXPECT_FALSE(slots.has("nobody"));
  EXPECT_EQ(slots.value("nobody"), 0.0);
  expect_slots_match(design, slots, "stored");

  // A vintage changes several values at once; an empty key reads them all.
  trim(design, "knob", 0.5, 0.1);
  trim(design, "fixed", 0.0, 1.0);
  trim(design, "quiet", 2.0, -0.5);
  trim(design, "far", 0.5, 0.0);
  slots.refresh(design);
  expect_slots_match(design, slots, "trimmed");

  // One stored value changed: its key alone brings its slot up to date.
  design.document.controls["knob"] = -3.0;
  slots.refresh(design, "knob");
  expect_slots_match(design, slots, "one key");
  slots.refresh(design, "nobody");  // no control: nothing to do
  design.document.controls.erase("knob");
  design.document.vintage.reset();
  slots.refresh(design);
  expect_slots_match(design, slots, "back to defaults");
}

// Readers keep what they work out of the values while the stamp stands:
// every way a value in force changes gives a stamp not seen before, and a
// copy keeps its source's until either changes.
TEST(TrimmedSlots, EveryChangeOfAValueMovesTheStamp) {
  EngineDesign design = test::design_with({}, {}, {{"knob", 0, 10, 5}, {"other", 0, 1, 0}});
  TrimmedSlots slots(design);
  const std::size_t knob = *slots.slot("knob");
  std::vector<std::uint64_t> seen{slots.revision()};
  const auto moved = [&](const char* how) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), slots.revision()), 0) << how;
    seen.push_back(slots.revision());
  };
  slots.store(knob, 7.0);
  moved("store");
  slots.set(knob, 2.0);
  moved("set");
  slots.restore(knob);
  moved("restore");
  trim(design, "knob", 0.5, 0.1);
  slots.refresh(design);
  moved("refresh");
  slots.refresh(design, "knob");
  moved("refresh of one name");
  slots.refresh_slot(design, knob);
  moved("refresh of one slot");

  TrimmedSlots copy = slots;
  EXPECT_EQ(copy.revision(), slots.revision());
  copy.set(knob, 1.0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), copy.revision()), 0);
  // Reading and settling change no value: the stamp stands.
  const std::uint64_t before = slots.revision();
  (void)slots.value(knob);
  slots.settle(design.document);
  EXPECT_EQ(slots.revision(), before);
  // Two slot sets built alike are still told apart.
  EXPECT_NE(TrimmedSlots(design).revision(), TrimmedSlots(design).revision());
}

TEST(RejectedOutcome, CarriesTheDocumentUnchanged) {
  EngineDesign design = ten_knob();
  test::store(design, {{"knob", 3.0}});
  design.document.sequence.push_back(StoredStep{60.0, true, false, 0.5});
  trim(design, "knob", 0.5, 0.25);
  const std::string before = document_state_json(design.document);
  const CommandOutcome outcome = rejected_outcome(design, "no");
  EXPECT_EQ(outcome.result, OutcomeResult::Rejected);
  EXPECT_EQ(outcome.reason, "no");
  EXPECT_EQ(document_state_json(outcome.state), before);
  EXPECT_EQ(command_result_json(outcome),
            R"({"result":"rejected","reason":"no","state":)" + before + "}");
}

TEST(DocumentState, EmptyDocumentText) {
  EXPECT_EQ(document_state_json(InstrumentDocument{}),
            R"({"controls":{},"patches":[],"held":{},"sequence":[],"vintage":null,"changes":0})");
}

}  // namespace
}  // namespace engine
