/*
 * Checks how a flat list of doubles becomes sixteen sequencer steps, compared as JSON. Each step
 * takes three consecutive values from the offset first: pitch position, accent, slide. Position 0
 * is a rest, and 13 stands for the reference note itself.
 */
#include "plugins/plinthwork-norb44/sequence_steps.h"

#include "engine/src/commands/instrument_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace norb44 {
namespace {

// The steps as the journal writes them.
nlohmann::json sequence_step_json(std::span<const double> values, std::size_t first, double reference_note) {
  // A span owns nothing, so command stays a named local until its steps are copied into the
  // vector.
  const engine::CommandSteps command = sequence_steps(values, first, reference_note);
  const std::span<const engine::StoredStep> steps = command.view();
  return engine::steps_to_json(std::vector<engine::StoredStep>(steps.begin(), steps.end()));
}

// A rest still carries the reference note; value 0 marks it as silent.
nlohmann::json rest(double reference) {
  return {{"accent", false}, {"note", reference}, {"slide", false}, {"value", 0}};
}

TEST(SequenceSteps, AllZeroValuesAreSixteenRests) {
  const std::vector<double> values(60, 0.0);
  const nlohmann::json steps = sequence_step_json(values, 5, 60.0);
  ASSERT_EQ(steps.size(), 16u);
  for (const nlohmann::json& step : steps) EXPECT_EQ(step, rest(60.0));
}

// Position p gives reference + p - 13, so 14 on 48 gives 49 and 1 gives 36.
TEST(SequenceSteps, PitchPositionsTransposeTheReferenceNote) {
  std::vector<double> values(2 + 48, 0.0);
  const std::size_t first = 2;
  values[first + 0] = 14.0;  // +1, accented
  // A fractional flag of 0.5 already counts as on.
  values[first + 1] = 0.5;
  values[first + 3] = 1.0;  // -12, slid
  values[first + 5] = 1.0;
  values[first + 6] = 99.0;                                      // above the top: +24
  values[first + 9] = std::numeric_limits<double>::quiet_NaN();  // a rest
  values[first + 10] = 1.0;                                      // flags of a rest are dropped
  const nlohmann::json steps = sequence_step_json(values, first, 48.0);
  EXPECT_EQ(steps[0],
            (nlohmann::json{{"accent", true}, {"note", 49.0}, {"slide", false}, {"value", 1}}));
  EXPECT_EQ(steps[1],
            (nlohmann::json{{"accent", false}, {"note", 36.0}, {"slide", true}, {"value", 1}}));
  EXPECT_EQ(steps[2]["note"], 72.0);
  EXPECT_EQ(steps[3], rest(48.0));
}

TEST(SequenceSteps, ValuesPastTheListCountAsZero) {
  // Step 1 has only its position, 20, giving 60 + 7 = 67; its absent flags read as off.
  const std::vector<double> values = {13.0, 1.0, 1.0, 20.0};
  const nlohmann::json steps = sequence_step_json(values, 0, 60.0);
  EXPECT_EQ(steps[0]["value"], 1);
  EXPECT_EQ(steps[1],
            (nlohmann::json{{"accent", false}, {"note", 67.0}, {"slide", false}, {"value", 1}}));
  EXPECT_EQ(steps[2], rest(60.0));
  // With wrapping index arithmetic, step 1 would land on values[1] and sound instead of resting.
  const nlohmann::json none =
      sequence_step_json(values, std::numeric_limits<std::size_t>::max() - 1, 60.0);
  for (const nlohmann::json& step : none) EXPECT_EQ(step, rest(60.0));
}

}  // namespace
}  // namespace norb44
