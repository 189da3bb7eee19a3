/*
 * Checks how the kit-wide knobs combine with a row's own controls on the way from a control table
 * to a strike. A design goes through steps_settings, which holds values to their controls' ranges;
 * the resulting record feeds steps_voice_for_note, which picks the row, and steps_strike_params,
 * which gives the tune, decay and level of one strike. Some tests write settings fields directly
 * after that call, which passes by the control ranges, so the bounds they meet are the strike's
 * own.
 */
#include "engine/src/models/kits/steps/steps_settings.h"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "engine/src/models/kits/steps/steps.h"
#include "engine/src/models/kits/steps/tests/steps_test_design.h"

namespace engine {
namespace {

// Compares exactly, without a tolerance, and prints the row number so that a failure inside the
// caller's loop names its row.
void steps_expect_same_rows(const KitRowControls& a, const KitRowControls& b, std::size_t row) {
  EXPECT_EQ(a.level, b.level) << row;
  EXPECT_EQ(a.tune, b.tune) << row;
  EXPECT_EQ(a.tune2, b.tune2) << row;
  EXPECT_EQ(a.attack, b.attack) << row;
  EXPECT_EQ(a.decay, b.decay) << row;
  EXPECT_EQ(a.snap, b.snap) << row;
}

TEST(StepsSettings, SlotAndMapFormsGiveTheSameRecord) {
  const EngineDesign design = test::steps_test_design({{"volume", 0.3},
                                                       {"bass_swap", 1},
                                                       {"voice_level", 0.7},
                                                       {"voice_tune", 250},  // held to 100 cents
                                                       {"voice_decay", 1.5},
                                                       {"bd_tune", 3},
                                                       {"sd_snap", 0.2},
                                                       {"ma_decay", 0.1}});
  const TrimmedSlots slots(design);
  const StepsSettings bound = steps_settings(StepsBinding(slots), slots);
  const StepsSettings mapped = steps_settings(design, {});
  EXPECT_EQ(bound.volume, 0.3);
  EXPECT_EQ(bound.bass_swap, 1.0);
  EXPECT_EQ(bound.voice_level, 0.7);
  EXPECT_EQ(bound.voice_tune, 100.0);
  EXPECT_EQ(bound.voice_decay, 1.5);
  // The control's prefix picks the row: bd_ reaches row 0, sd_ row 1 and ma_ row 15.
  EXPECT_EQ(bound.rows[0].tune, 3.0);
  EXPECT_EQ(bound.rows[1].snap, 0.2);
  EXPECT_EQ(bound.rows[15].decay, 0.1);
  EXPECT_EQ(bound.rows[5].decay, 0.0);  // the closed hat has no decay control
  EXPECT_EQ(mapped.volume, bound.volume);
  EXPECT_EQ(mapped.bass_swap, bound.bass_swap);
  EXPECT_EQ(mapped.voice_level, bound.voice_level);
  EXPECT_EQ(mapped.voice_tune, bound.voice_tune);
  EXPECT_EQ(mapped.voice_decay, bound.voice_decay);
  for (std::size_t r = 0; r < kStepsChannels; ++r) steps_expect_same_rows(bound.rows[r], mapped.rows[r], r);
}

TEST(StepsSettings, BassSwapTradesTheBassDrumAndTheLowConga) {
  struct Case {
    double swap, note;
    std::optional<std::size_t> row;
  };
  // Notes round to a whole number before the swap applies: with the swap on, 35.5 becomes 36 and
  // lands on row 7, while 36.5 becomes 37 and stays on row 9. The swap counts as on from 0.5, so
  // 0.49 leaves both notes in place.
  const Case cases[] = {
      {1, 36, 7}, {1, 64, 0}, {1, 38, 1}, {1, 35.5, 7}, {0.5, 36, 7},
      {0.49, 36, 0}, {0.49, 64, 7}, {0, 36, 0}, {1, 36.5, 9}, {1, 12, 12}, {1, 40, std::nullopt},
  };
  for (const Case& c : cases) {
    StepsSettings settings;
    settings.bass_swap = c.swap;
    EXPECT_EQ(steps_voice_for_note(settings, c.note), c.row) << c.swap << " " << c.note;
  }
}

TEST(StepsSettings, KitWideTuneRaisesEveryRowAndStopsAt24) {
  StepsSettings settings = steps_settings(test::steps_test_design(), {});
  const auto table = steps_table();
  for (const double cents : {150.0, -150.0}) {
    // Written past the 100 cents the control allows. 150 cents adds 1.5 semitones, so the bass
    // drum's own -0.72 strikes at 0.78.
    settings.voice_tune = cents;
    for (std::size_t r = 0; r < kStepsChannels; ++r) {
      // Rows without a tune control strike at 0 before the kit's tune.
      const double own = table[r].tune_default;
      const bool tuned = std::ranges::find(table[r].controls, "tune") != table[r].controls.end();
      EXPECT_DOUBLE_EQ(steps_strike_params(r, settings, 1.0).tune, (tuned ? own : 0.0) + cents / 100.0) << r;
    }
  }
  settings.rows[0].tune = 12;
  // 12 + 1300 / 100 is 25 semitones, held to 24; the mirrored values below give -25, held to -24.
  settings.voice_tune = 1300;
  EXPECT_EQ(steps_strike_params(0, settings, 1.0).tune, 24.0);
  settings.rows[0].tune = -12;
  settings.voice_tune = -1300;
  EXPECT_EQ(steps_strike_params(0, settings, 1.0).tune, -24.0);
  // Through the control table the knob stops at a semitone.
  const StepsSettings held = steps_settings(test::steps_test_design({{"voice_tune", 150}}), {});
  EXPECT_DOUBLE_EQ(steps_strike_params(5, held, 1.0).tune, 1.0);
}

TEST(StepsSettings, KitWideDecayAndLevelScaleTheRowsWithinTheirBounds) {
  struct Case {
    std::size_t row;
    double voice_decay, decay;
  };
  // The factor in these cases is twice the knob but at least 0.05, so 0.5 leaves a row's decay as
  // it is and 1.0 doubles it. The product is then held between 5 ms and 4 s.
  const Case cases[] = {
      {0, 0.0, 0.58 * 0.05},  // 0.029 s
      {0, 0.01, 0.58 * 0.05},  // the knob's own floor, still the 0.05 factor
      {0, 0.5, 0.58},   {0, 1.0, 1.16},
      {5, 0.5, 0.05},  // the closed hat's default
      {5, 1.0, 0.1},    {5, 0.0, 0.005},  // 0.0025 held to 5 ms
      {1, 0.5, 0.13},  // the snare's decay is its snap
      {12, 2.0, 4.0},  // 1.44 × 4 held to 4 s
  };
  for (const Case& c : cases) {
    StepsSettings settings = steps_settings(test::steps_test_design(), {});
    settings.voice_decay = c.voice_decay;
    EXPECT_DOUBLE_EQ(steps_strike_params(c.row, settings, 1.0).decay, c.decay) << c.row << " " << c.voice_decay;
  }
  // The row's own 2 s times 4 would be 8 s, which meets the same 4 s ceiling.
  StepsSettings settings = steps_settings(test::steps_test_design({{"ep_decay", 2}}), {});
  settings.voice_decay = 2.0;
  EXPECT_EQ(steps_strike_params(12, settings, 1.0).decay, 4.0);
  settings.voice_level = 0.5;
  // 0.62 × 0.5 = 0.31; at 3.0 the product would be 1.86 and is held to 1.
  EXPECT_DOUBLE_EQ(steps_strike_params(0, settings, 1.0).level, 0.31);
  settings.voice_level = 3.0;
  EXPECT_EQ(steps_strike_params(0, settings, 1.0).level, 1.0);
  const KitVoiceParams p = steps_strike_params(4, settings, 1.0);
  EXPECT_EQ(p.attack, 0.0);
  EXPECT_EQ(p.velocity, 1.0);
}

}  // namespace
}  // namespace engine
