/*
 * Checks how a note picks a voice and a shift in semitones, and how that pick becomes a frequency.
 * The first test covers the pick on its own; the later ones build designs and compare the direct
 * pitch function with both forms of the general note lookup, which must agree exactly.
 */
#include "engine/src/design/copy_pitch.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/src/design/design_queries.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

TEST(CopyVoiceForNote, EachVoiceHasItsKeyAndOtherKeysPlayTheChosenVoice) {
  struct Row {
    double note;
    double voice;
    // The index of the voice, counted from 0, then the semitones from that voice's key.
    CopyVoicePick pick;
  };
  // The first twelve rows give each voice's own key, which wins over the chosen voice: note 36
  // plays index 0 although voice 5 is asked for. Other notes use the chosen voice, counted from 1:
  // note 40 on voice 2 is index 1, whose key is 38, so the shift is 2. Voice 2.6 rounds to 3, 0
  // and 30 are clamped to the ends, and NaN falls back to the first voice. Shifts stop at 48
  // either way: 127 - 36 = 91 becomes 48.
  const Row rows[] = {
      {36, 5, {0, 0}},   {38, 5, {1, 0}},   {41, 1, {2, 0}},   {48, 1, {3, 0}},  {37, 1, {4, 0}},
      {39, 1, {5, 0}},   {56, 1, {6, 0}},   {42, 1, {7, 0}},   {46, 1, {8, 0}},  {64, 1, {9, 0}},
      {63, 1, {10, 0}},  {70, 1, {11, 0}},  {38.4, 9, {1, 0}}, {40, 2, {1, 2}},  {40, 2.6, {2, -1}},
      {40, 0, {0, 4}},   {40, 30, {11, -30}}, {127, 1, {0, 48}}, {0, 2, {1, -38}}, {0, 1, {0, -36}},
      {-20, 1, {0, -48}}, {40, std::nan(""), {0, 4}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(copy_voice_for_note(row.note, row.voice), row.pick) << row.note << " " << row.voice;
  }
}

// Only voices 2 and 3 get a pitch control, and the third voice's stays at its default of 0.
EngineDesign copy_design(double voice, double v02_pitch) {
  EngineDesign design = test::design_with({"copy"}, {},
                                          {{"voice", 1, 12, 1}, {"v02_pitch", -24, 24, 0}, {"v03_pitch", -24, 24, 0}});
  return test::store(design, {{"voice", voice}, {"v02_pitch", v02_pitch}});
}

TEST(CopyNotePitch, PlaysTheVoiceAtItsBasePitchTimesItsPitchControl) {
  struct Row {
    double note;
    double voice;
    double v02_pitch;
    double hz;
  };
  // The shift and the pitch control add up in semitones before the power is taken: note 40 on
  // voice 2 is 2 above its key, and with the control at 3 the exponent is 5/12.
  const Row rows[] = {
      {38, 2, 0, 190.0},
      {40, 2, 0, 190.0 * std::pow(2.0, 2.0 / 12.0)},
      {38, 2, -12, 95.0},
      {40, 2, 3, 190.0 * std::pow(2.0, 5.0 / 12.0)},
      {41, 2, 3, 90.0},     // the low tom's own key; its pitch control is 0
      {36, 2, 3, 55.0},     // the bass drum has no pitch control in this design
      {53, 3, 0, 180.0},    // voice 3's key is 41: an octave up
  };
  for (const Row& row : rows) {
    const EngineDesign design = copy_design(row.voice, row.v02_pitch);
    EXPECT_NEAR(copy_note_pitch(design, row.note), row.hz, 1e-9) << row.note;
    EXPECT_EQ(note_frequency(design, row.note), copy_note_pitch(design, row.note)) << row.note;
    // The slots come first because the binding is built from them.
    const TrimmedSlots slots(design);
    const VoiceBinding bound(design, slots);
    EXPECT_EQ(note_frequency(bound, slots, row.note), copy_note_pitch(design, row.note)) << row.note;
  }
}

TEST(CopyNotePitch, OtherDesignsStayEqualTempered) {
  // The control names and stored defaults look like those of a copy design, but without the "copy"
  // feature they must not touch the pitch.
  const EngineDesign design = test::design_with({"table"}, {}, {{"voice", 1, 12, 2}, {"v02_pitch", -24, 24, 5}});
  EXPECT_EQ(note_frequency(design, 69.0), 440.0);
  const TrimmedSlots slots(design);
  EXPECT_EQ(note_frequency(VoiceBinding(design, slots), slots, 81.0), 880.0);
}

}  // namespace
}  // namespace engine
