#include "engine/src/tables/stack.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kStackTestCount = 118;

constexpr std::string_view kStackTestLeadIn =
    "the engine's own: the service notes list the span of this front-panel control among their unknowns, so "
    "its range and starting value are modelled";

// The table's rows, from its first row on; one more than the table holds is
// asked for, so a longer list shows.
std::span<const Control> stack_table(const EngineDesign& design) {
  return test::controls_from(design, "voice_mode", kStackTestCount + 1);
}

TEST(StackTable, HoldsTheStaticRowsThenSixteenStepsThenSixteenLevelsAtTheEnd) {
  const EngineDesign design = test::fixture_design("stack");
  const auto rows = stack_table(design);
  ASSERT_EQ(rows.size(), kStackTestCount);
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";

  const std::vector<std::pair<std::size_t, std::string_view>> marks{
      {0, "voice_mode"},   {85, "kb_octave"},    {86, "gate_step_1"},
      {101, "gate_step_16"}, {102, "gate_level_1"}, {117, "gate_level_16"},
  };
  for (const auto& [at, name] : marks) EXPECT_EQ(rows[at].name, name) << at;

  const auto names = stack_row_names();
  ASSERT_EQ(names.size(), 86u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[i].name, names[i]) << i;
}

TEST(StackTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("stack");
  const auto rows = stack_table(design);
  ASSERT_EQ(rows.size(), kStackTestCount);
  // The gate rows compose their notes in code, but open with the lead-in too.
  test::expect_well_formed_table(rows, kStackTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "65e7ae26c8d3188cdbe7b818eb119b2695214da3038fd7256ebf4f6d7b5b4fd8");
}

struct StackRowCase {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min;
  double max;
  double default_value;
  std::string help;  // the note after the lead-in and "; "
};

TEST(StackTable, EdgeRowsComposeTheirNotesAsTheTableSays) {
  const std::string wave_list =
      "positions (0, Saw; 1, Tri; 2, Sqr; 3, Sine; 4, Noise; 5, Saw stack; 6, Feedbk): the saw stack is seven "
      "saws a few cents apart, the square takes its width from the width control, the feedback wave is a sine "
      "whose phase the filter's output moves";
  const std::string step_positions =
      "positions (0, Off; 1, On; 2, Accent; 3, Tie): a closed step, an open one, an open one a good deal louder, "
      "an open one that runs on into the next";
  const std::string level_help = "'s level in the gate's pattern: the loudness of the step when it is open";
  const std::vector<StackRowCase> cases{
      {"aeg_r", "AMP ENVELOPE RELEASE", "s", 0.001, 20, 0.35,
       "the amplifier envelope's release: the time to fall to a tenth after the key goes up; the time the stage "
       "takes (1 ms to 20 s, the span the drawing prints)"},
      {"aeg_s", "AMP ENVELOPE SUSTAIN", "0 to 1", 0, 1, 0.8,
       "the amplifier envelope's sustain: the level held while the key is down"},
      {"lfo1_fade", "LFO 1 FADE", "s", 0, 20, 0.2, "the time LFO 1 takes to fade in after a key goes down"},
      {"osc1_wave", "OSC 1 WAVE", "positions", 0, 6, 0, "oscillator 1's wave, " + wave_list},
      {"lfo1_wave", "LFO 1 WAVE", "positions", 0, 4, 0,
       "positions (0, Tri; 1, Saw; 2, Sqr; 3, S&H; 4, Rnd): LFO 1's wave, the sample and hold stepping to a new "
       "random level each cycle and the random wave gliding to it"},
      {"gate_step_6", "GATE STEP 6", "positions", 0, 3, 3, "step 6 of the gate's pattern, " + step_positions},
      {"gate_step_16", "GATE STEP 16", "positions", 0, 3, 1, "step 16 of the gate's pattern, " + step_positions},
      {"gate_level_1", "GATE LEVEL 1", "0 to 1", 0, 1, 1, "step 1" + level_help},
      {"gate_level_3", "GATE LEVEL 3", "0 to 1", 0, 1, 0, "step 3" + level_help},
      {"hold", "HOLD", "positions", 0, 1, 0,
       "positions (0, Off; 1, On): released keys sound on until the hold is let go"},
      {"bend", "BENDER", "position", -1, 1, 0,
       "the bender's position: the full bend range up at one and down at minus one"},
  };
  const EngineDesign design = test::fixture_design("stack");
  for (const StackRowCase& c : cases) {
    const Control* control = find_control(design.controls, c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->label, c.label) << c.name;
    EXPECT_EQ(control->unit, c.unit) << c.name;
    EXPECT_EQ(control->min, c.min) << c.name;
    EXPECT_EQ(control->max, c.max) << c.name;
    EXPECT_EQ(control->default_value, c.default_value) << c.name;
    EXPECT_TRUE(control->pages.empty()) << c.name;
    EXPECT_EQ(control->source, "no " + std::string(c.label) + " found in the manual model") << c.name;
    EXPECT_EQ(control->note, std::string(kStackTestLeadIn) + "; " + std::string(c.help)) << c.name;
    EXPECT_FALSE(control->range_from_manual) << c.name;
    EXPECT_FALSE(control->default_from_manual) << c.name;
  }
}

// A manual's "hold" or "bend", or the row of a table that ran before, gives
// way to the Stack's own; a second run leaves one copy of every row.
TEST(StackTable, ReplacesSameNamedControlsAndRunsTwiceToOneCopy) {
  EngineDesign design = test::fixture_design("stack");
  const auto table = stack_table(design);
  const std::vector<Control> first(table.begin(), table.end());
  design.controls.insert(design.controls.begin(),
                         {Control::make("the manual", "hold", "SUSTAIN", 0, 127, 64, "0 to 127", "a pedal"),
                          Control::make("the manual", "bend", "PITCH BEND", -2, 2, 0, "semitones", "a lever")});
  const std::size_t before = design.controls.size();
  stack_controls(design.controls.edit());
  EXPECT_EQ(design.controls.size(), before - 2);
  for (const std::string_view name : {"hold"sv, "bend"sv, "gate_step_1"sv, "kb_octave"sv}) {
    EXPECT_EQ(std::ranges::count(design.controls, name, &Control::name), 1) << name;
  }
  const auto again = stack_table(design);
  ASSERT_EQ(again.size(), kStackTestCount);
  EXPECT_TRUE(std::ranges::equal(again, first));
  EXPECT_EQ(find_control(design.controls, "hold")->label, "HOLD");
  EXPECT_EQ(find_control(design.controls, "bend")->min, -1);
}

// The predicate's vocabulary is the table's: over the instantiated design it
// owns a control exactly when the table made it.
TEST(StackTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = test::fixture_design("stack");
  const auto rows = stack_table(design);
  ASSERT_EQ(rows.size(), kStackTestCount);
  for (const Control& c : rows) EXPECT_TRUE(stack_owns_control(c.name)) << c.name;
  for (const Control& c : design.controls) {
    const bool made = std::ranges::find(rows, c.name, &Control::name) != rows.end();
    EXPECT_EQ(stack_owns_control(c.name), made) << c.name;
  }
  for (const std::string_view near : {"gate_step_0"sv, "gate_step_17"sv, "gate_level_0"sv, "gate_level_17"sv,
                                       "GATE_STEP_3"sv, "gate_step"sv, "osc3_wave"sv, "lfo3_rate"sv, "kb_octave_"sv,
                                       "Hold"sv, "tempo"sv, "volume"sv}) {
    EXPECT_FALSE(stack_owns_control(near)) << near;
  }
}

}  // namespace
}  // namespace engine
