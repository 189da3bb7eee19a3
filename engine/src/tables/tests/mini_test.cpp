/*
 * Holds the Mini's control table to its size, row order, ranges and texts, on the design built
 * from the bank fixture. The tests cut the table out of the design's control list, starting at
 * osc1_octave, and compare that stretch with literal rows, a digest or single fields. Two of them
 * run mini_controls a second time on a finished design, to show that the table replaces rows of
 * the same name instead of adding to them. The constants at the top are the expected texts,
 * written out here so that a change of wording in the table shows up as a failure.
 */
#include "engine/src/tables/mini.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_detection.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using test::controls_from;
using test::fixture_design;

// The lead-in handed to both row checks, the well-formed one and the exact one.
constexpr std::string_view kMiniTestLeadIn =
    "the engine's own: the service manual lists the span of this front-panel control among its unknowns, so its "
    "range and starting value are modelled";
// The text shared by the three range switches; each row's help puts its oscillator number in
// front. Counting from 8' at position 3, position 2 is 16' and sounds an octave lower, and
// position 4 is 4' and sounds an octave higher.
constexpr std::string_view kMiniRangePositions =
    "positions (0, LO; 1, 32'; 2, 16'; 3, 8'; 4, 4'; 5, 2'): 8' sounds the note, each step up doubles the pitch; "
    "LO is six octaves below 8', the engine's own (the manual prints only the 2' and 8' settings)";
constexpr std::string_view kMiniWavePositions =
    "positions (0, triangle; 1, shark tooth; 2, reverse saw; 3, saw; 4, square; 5, narrow pulse): the six the "
    "panel draws (the manual prints only the sawtooth and the triangle); the shark tooth rises over half the cycle "
    "and falls a third short of its start, the narrow pulse is high for 15 percent of the cycle";

// The bank fixture's blocks are the Mini's.
std::span<const Control> mini_table(const EngineDesign& design) {
  // A span owns nothing, so the design must outlive it, and it has to be taken again after any
  // edit of the control list.
  return controls_from(design, "osc1_octave", kMiniTableSize);
}

TEST(MiniTable, PlacesThreeOscillatorsThenTheFurtherRowsOnce) {
  EngineDesign design = fixture_design("bank");
  ASSERT_TRUE(is_a440_design(design));
  mini_controls(design.controls.edit());
  // Taken after mini_controls has run, since the run edits the list the span looks into.
  const std::span<const Control> table = mini_table(design);
  // A literal 41 and not kMiniTableSize, so that a change of the constant is noticed too. The
  // indexes below then fix the layout: the first oscillator's rows end at 3, the second's begin at
  // 4, the third's end at 11, and the further rows start at 12.
  ASSERT_EQ(table.size(), 41u);
  EXPECT_EQ(table.front().name, "osc1_octave");
  EXPECT_EQ(table[3].name, "mix_osc1_on");
  EXPECT_EQ(table[4].name, "osc2_octave");
  EXPECT_EQ(table[11].name, "mix_osc3_on");
  EXPECT_EQ(table[12].name, "osc2_tune");
  EXPECT_EQ(table.back().name, "rear_view");
  // Run by the binding and once more here: each name stays once.
  for (const Control& c : table) {
    // Counts in the design's whole list and not just in the table, so a second copy outside the
    // table's stretch is found as well.
    EXPECT_EQ(std::ranges::count(design.controls, c.name, &Control::name), 1) << c.name;
  }
}

TEST(MiniTable, IsWellFormedAndPinned) {
  const EngineDesign design = fixture_design("bank");
  const std::span<const Control> table = mini_table(design);
  ASSERT_EQ(table.size(), kMiniTableSize);
  test::expect_well_formed_table(table, kMiniTestLeadIn);
  // The digest pins the table as a whole where the other tests look at chosen rows. A wanted
  // change to the table needs a new digest here.
  EXPECT_EQ(test::control_list_digest(table),
            "396ed2fc6a413c351ed2efc34735566ff8862ef06cf3ce9f4ee58850b7675b80");
}

// A design that holds a tuning control already keeps only the Mini's, in
// the Mini's place after the oscillator rows.
TEST(MiniTable, ReplacesAnEarlierTuning) {
  EngineDesign design = fixture_design("bank");
  design.controls.insert(design.controls.begin(),
                         Control::make("the manual's", "tuning", "TUNE", -50, 50, 0, "cents", "an earlier tune"));
  // The planted tuning spans -50 to 50 and the Mini's -100 to 100, so the limits checked below
  // tell which of the two was kept.
  mini_controls(design.controls.edit());
  EXPECT_EQ(std::ranges::count(design.controls, "tuning", &Control::name), 1);
  const std::span<const Control> table = mini_table(design);
  ASSERT_EQ(table.size(), kMiniTableSize);
  EXPECT_EQ(table[15].name, "tuning");
  EXPECT_EQ(table[15].min, -100);
  EXPECT_EQ(table[15].max, 100);
}

// The rows the edge cases name, every field: the oscillators' own starting
// switches, the tune's span, the glide and the four contour times.
TEST(MiniTable, EdgeRowsAreExact) {
  const EngineDesign design = fixture_design("bank");
  const auto range_help = [](std::string_view n) {
    return "oscillator " + std::string(n) + "'s range switch, " + std::string(kMiniRangePositions);
  };
  const auto wave_help = [](std::string_view n) {
    return "oscillator " + std::string(n) + "'s wave switch, " + std::string(kMiniWavePositions);
  };
  // Named strings, so that they outlast the rows whether a row copies its text or only refers to
  // it. The range texts come first, which makes helps[3] the first oscillator's wave text.
  const std::vector<std::string> helps{range_help("1"), range_help("2"), range_help("3"),
                                       wave_help("1"),  wave_help("2"),  wave_help("3")};
  // The sixth value is the starting position, read against the position lists above. Oscillators 1
  // and 2 start at 2, which is 16', and oscillator 3 at 1, which is 32'; the waves start at 3, 4
  // and 0, which are saw, square and triangle.
  const std::vector<ControlRow> rows{
      {"osc1_octave", "OSC 1 RANGE", "positions", 0, 5, 2, helps[0]},
      {"osc2_octave", "OSC 2 RANGE", "positions", 0, 5, 2, helps[1]},
      {"osc3_octave", "OSC 3 RANGE", "positions", 0, 5, 1, helps[2]},
      {"osc1_wave", "OSC 1 WAVE", "positions", 0, 5, 3, helps[3]},
      {"osc2_wave", "OSC 2 WAVE", "positions", 0, 5, 4, helps[4]},
      {"osc3_wave", "OSC 3 WAVE", "positions", 0, 5, 0, helps[5]},
      {"tuning", "MASTER TUNE", "cents", -100, 100, 0,
       "the whole instrument's tune, up to a semitone either way, the span the panel prints"},
      {"glide", "GLIDE TIME", "s", 0, 20, 0.1,
       "the time a key's pitch takes to arrive from the key before it while the glide is on; the manual's Mini has "
       "the glide switch and states no glide time (the glide's time constant is one of its unknowns), so the range "
       "and the 0.1 s it starts at are the engine's own, and the switch glides on its own"},
      {"porta", "GLIDE ON", "positions", 0, 1, 0, "the glide is on (1) or off (0)"},
      {"envelope2_attack", "FILTER CONTOUR ATTACK", "s", 0.001, 20, 0.005, "the filter contour's time to full"},
      {"envelope2_decay", "FILTER CONTOUR DECAY", "s", 0.001, 20, 0.4,
       "the time the filter contour takes to fall from full to a tenth on its way to the sustain, and to fall after "
       "the key goes up"},
      {"attack", "LOUDNESS CONTOUR ATTACK", "s", 0.001, 20, 0.005, "the loudness contour's time to full"},
      {"decay", "LOUDNESS CONTOUR DECAY", "s", 0.001, 20, 0.4,
       "the time the loudness contour takes to fall from full to a tenth on its way to the sustain, and to fall "
       "after the key goes up"},
  };
  // The rows above are grouped by kind and not in table order: osc2_octave is second here and
  // fifth in the table. They cannot be matched by index.
  test::expect_exact_plain_rows(mini_table(design), kMiniTestLeadIn, rows);
}

}  // namespace
}  // namespace engine
