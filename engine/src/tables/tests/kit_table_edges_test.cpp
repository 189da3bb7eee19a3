// The edge cases of the Spark, Steps and Touch tables, one case a row, each
// on the fixture that triggers its table.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tables/steps.h"
#include "engine/src/tables/steps_voices.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

// One row of the case table: the design to build and the check to run on it.
struct KitEdgeCase {
  std::string_view fixture;
  std::string_view what;
  // Takes the design by mutable reference, because one case inserts controls and runs its table
  // again before it looks.
  std::function<void(EngineDesign&)> check;
};

// Compares the whole source sentence, so a change of wording in the table has to be made here as
// well.
void kit_edge_rim_source(EngineDesign& design) {
  const Control* rim = find_control(design.controls, "voice_rim");
  ASSERT_NE(rim, nullptr);
  EXPECT_EQ(rim->source,
            "no RIM knob found in the manual model: the service notes state each voice's own pitch, fall and level, "
            "and no span for any of the machine's knobs");
}

// The range starts at 1 and not 0, so 1 to 21 gives 21 positions and the default is the first of
// them.
void kit_edge_pattern_from_one(EngineDesign& design) {
  const Control* pattern = find_control(design.controls, "pattern");
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->min, 1);
  EXPECT_EQ(pattern->max, 21);
  EXPECT_EQ(pattern->default_value, 1);
  EXPECT_EQ(pattern->unit, "positions");
}

// The manual's tempo and volume, and a manual control named like the first
// voice row where there is one, before the table runs again: one control of
// each name remains, the table's.
void kit_edge_steps_replaces(EngineDesign& design) {
  std::vector<std::string> names{"tempo", "volume"};
  const std::vector<Control> voices = steps_voice_rows();
  if (!voices.empty()) names.emplace_back(voices.front().name);
  // Holds copies and not the pointers from find_control: the inserts below shift the list, and a
  // pointer into it would no longer lead to the same row.
  std::vector<Control> table;
  for (const std::string& name : names) {
    const Control* row = find_control(design.controls, name);
    ASSERT_NE(row, nullptr) << name;
    table.push_back(*row);
  }
  // Each insert goes to the front, ahead of the table's own row. The MANUAL label and the odd
  // range of 0 to 500 mark the planted controls, so a survivor is easy to tell from the table's.
  for (const std::string& name : names) {
    design.controls.insert(design.controls.begin(),
                           Control::make("the manual", intern_control_name(name), "MANUAL", 0, 500, 250, "",
                                         "a stated figure"));
  }
  steps_controls(design.controls.edit());
  // The count alone would also pass if the planted control had stayed and the table's had gone, so
  // the remaining row is compared with its copy too.
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(std::ranges::count(design.controls, names[i], &Control::name), 1) << names[i];
    const Control* row = find_control(design.controls, names[i]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(*row, table[i]) << names[i];
  }
}

void kit_edge_steps_voice_order(EngineDesign& design) {
  const std::vector<Control> voices = steps_voice_rows();
  // Asks for one row more than it expects. With 3 voices the window is 5 rows and the right answer
  // is 4, voice_decay and the 3 voices; a control after the last voice would fill the fifth place
  // and fail the size check.
  const auto rows = test::controls_from(design, "voice_decay", voices.size() + 2);
  ASSERT_EQ(rows.size(), voices.size() + 1) << "the voice rows follow voice_decay and end the list";
  for (std::size_t i = 0; i < voices.size(); ++i) EXPECT_EQ(rows[i + 1], voices[i]) << i;
}

void kit_edge_touch_order(EngineDesign& design) {
  const std::vector<std::string_view> order{"low_pitch", "low_decay",  "mid_pitch", "mid_decay",
                                            "high_pitch", "high_decay", "osc_width", "out_level",
                                            "osc_tune",  "noise_colour", "noise_mix"};
  // The same one-row surplus as above: 12 rows are asked for and 11 must come back, so nothing may
  // follow noise_mix.
  const auto rows = test::controls_from(design, "low_pitch", order.size() + 1);
  ASSERT_EQ(rows.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(rows[i].name, order[i]) << i;
  const Control* level = find_control(design.controls, "out_level");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->min, 0);
  EXPECT_EQ(level->max, 2);
  EXPECT_EQ(level->default_value, 1);
}

TEST(KitTableEdges, EachCaseOnItsFixture) {
  const std::vector<KitEdgeCase> cases{
      {"spark", "voice_rim's source names the label, then the word knob", kit_edge_rim_source},
      {"steps", "same-named manual controls leave the Steps row alone", kit_edge_steps_replaces},
      {"steps", "the voice rows follow voice_decay in their own order", kit_edge_steps_voice_order},
      {"touch", "eleven rows in the order of the two lists; the level spans 0 to 2", kit_edge_touch_order},
      {"spark", "the pattern counts from 1 to 21", kit_edge_pattern_from_one},
  };
  for (const KitEdgeCase& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + ": " + std::string(c.what));
    // Builds a new design for each case, so the controls one case plants never reach the next. An
    // ASSERT that fails inside a check leaves only that check, and the loop goes on.
    EngineDesign design = test::fixture_design(c.fixture);
    c.check(design);
  }
}

}  // namespace
}  // namespace engine
