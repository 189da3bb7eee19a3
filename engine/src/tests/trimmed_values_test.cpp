#include "engine/src/trimmed_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
