#include "engine/src/tables/quint.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kQuintTestCount = 50;

constexpr std::string_view kQuintTestLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, so its "
    "range and starting value are modelled";

constexpr std::string_view kQuintTestEnvelopeTime =
    "the time the stage takes (1 ms to 20 s, the span the drawing prints; the least is the engine's, the drawing "
    "printing 0 ms)";

// The table's rows from its first on; one more than it holds is asked for,
// so a longer table shows.
std::span<const Control> quint_table(const EngineDesign& design) {
  return test::controls_from(design, "a_freq", kQuintTestCount + 1);
}

TEST(QuintTable, FiftyRowsFromTheFirstOscillatorToTheMasterTune) {
  const EngineDesign design = test::fixture_design("quint");
  ASSERT_TRUE(test::feature_on(design, "quint"));
  const auto rows = quint_table(design);
  ASSERT_EQ(rows.size(), kQuintTestCount);
  EXPECT_EQ(rows.front().name, "a_freq");
  EXPECT_EQ(rows.back().name, "tuning");
  EXPECT_EQ(&rows.back(), &design.controls.back()) << "the table's rows end the list";
}

TEST(QuintTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = test::fixture_design("quint");
  const auto rows = quint_table(design);
  ASSERT_EQ(rows.size(), kQuintTestCount);
  test::expect_well_formed_table(rows, kQuintTestLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "87d6008f88901c316a488645dc7576a0e1f72ee9726544e2b200dd0c518458ca");
}

// The rows whose help the table quotes: every envelope time shares one text,
// the release switch and the two modulation amounts say what they do at full.
TEST(QuintTable, QuotedRowsHoldTheirFiguresAndHelpExactly) {
  const std::string time(kQuintTestEnvelopeTime);
  const std::vector<ControlRow> rows{
      {"envelope2_attack", "FILTER ENVELOPE ATTACK", "s", 0.001, 20, 0.012, time},
      {"envelope2_decay", "FILTER ENVELOPE DECAY", "s", 0.001, 20, 0.6, time},
      {"envelope2_release", "FILTER ENVELOPE RELEASE", "s", 0.001, 20, 0.5, time},
      {"attack", "AMPLIFIER ATTACK", "s", 0.001, 20, 0.02, time},
      {"decay", "AMPLIFIER DECAY", "s", 0.001, 20, 0.9, time},
      {"release", "AMPLIFIER RELEASE", "s", 0.001, 20, 0.45, time},
      {"release_on", "AMPLIFIER RELEASE ON", "positions", 0, 1, 1,
       "the amplifier takes its release time after the key goes up (1), or cuts off in five milliseconds, the "
       "engine's own (0)"},
      {"pmod_fenv", "POLY-MOD FILTER ENVELOPE", "0 to 1", 0, 1, 0,
       "how much of the filter envelope the poly-mod sends to its destinations: up to twelve semitones of pitch, "
       "0.45 of the cycle of pulse width or three octaves of cutoff at full"},
      {"wmod_mix", "WHEEL-MOD SOURCE", "0 to 1", 0, 1, 0,
       "what the wheel-mod bus carries: the LFO at nothing, the white noise at one, the two mixed between"},
      {"glide", "GLIDE TIME", "s", 0.001, 5, 0.04,
       "the time a key's pitch takes to arrive from the key before it; at its least, a millisecond, there is no "
       "audible glide (the drawing prints 1 ms to 5 s)"},
      {"a_saw", "OSC A SAW", "positions", 0, 1, 1,
       "oscillator A's sawtooth is in (1) or out (0); the waves in sound together"},
      {"b_pulse", "OSC B PULSE", "positions", 0, 1, 0,
       "oscillator B's pulse is in (1) or out (0); the waves in sound together"},
      {"pmod_freqa", "POLY-MOD TO FREQ A", "positions", 0, 1, 0,
       "the poly-mod reaches oscillator A's pitch (1) or not (0)"},
      {"wmod_filt", "WHEEL-MOD TO FILTER", "positions", 0, 1, 0,
       "the wheel-mod reaches the filter's cutoff (1) or not (0)"},
      {"lfo_shape", "LFO SHAPE", "positions", 0, 2, 0,
       "positions (0, triangle; 1, sawtooth; 2, square): the low-frequency oscillator's wave"},
  };
  const EngineDesign design = test::fixture_design("quint");
  test::expect_exact_plain_rows(quint_table(design), kQuintTestLeadIn, rows);
}

// A manual "tuning" or "bend" gives way to the Quint's own row; a second run
// leaves one copy of every row, at the end of the list.
TEST(QuintTable, ReplacesSameNamedControlsAndRunsTwiceToOneCopy) {
  EngineDesign design = test::fixture_design("quint");
  const auto table = quint_table(design);
  const std::vector<Control> first(table.begin(), table.end());
  design.controls.insert(design.controls.begin(),
                         {Control::make("the manual", "tuning", "TUNE", -200, 200, 0, "cents", "a trimmer"),
                          Control::make("the manual", "bend", "BEND", -7, 7, 0, "semitones", "a lever")});
  const std::size_t before = design.controls.size();
  quint_controls(design.controls.edit());
  EXPECT_EQ(design.controls.size(), before - 2);
  for (const std::string_view name : {"tuning"sv, "bend"sv, "a_freq"sv, "release_on"sv}) {
    EXPECT_EQ(std::ranges::count(design.controls, name, &Control::name), 1) << name;
  }
  const auto again = quint_table(design);
  ASSERT_EQ(again.size(), kQuintTestCount);
  EXPECT_TRUE(std::ranges::equal(again, first));
  EXPECT_EQ(&again.back(), &design.controls.back());
}

}  // namespace
}  // namespace engine
