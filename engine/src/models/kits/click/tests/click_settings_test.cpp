/*
 * Checks that the two ways of reading the Click's settings agree, and that switches, steps and
 * volume come out as the kit takes them. Designs come from click_test_design and are read either
 * through ClickBinding over trimmed slots or through the map form, click_settings. The stored
 * values of the second design and the override map carry the same ten entries, so both routes must
 * end in identical settings.
 */
#include "engine/src/models/kits/click/click_settings.h"

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/click/tests/click_test_design.h"

namespace engine {
namespace {

// Compares the voices through click_strike_params, so what counts is the values a strike at
// velocity 1.0 would get; the row is printed with a failure.
void click_expect_same(const ClickSettings& a, const ClickSettings& b) {
  for (std::size_t row = 0; row < kClickVoiceCount; ++row) {
    EXPECT_EQ(click_strike_params(a, row, 1.0), click_strike_params(b, row, 1.0)) << row;
  }
  EXPECT_EQ(a.lanes, b.lanes);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.shuffle, b.shuffle);
  EXPECT_EQ(a.wired, b.wired);
}

TEST(ClickSettings, TheBoundSlotsReadWhatTheMapFormReads) {
  const EngineDesign designs[] = {
      test::click_test_design(),
      test::click_test_design({{"volume", 0.3},
                               {"shuffle", 1},
                               {"wired", 1},
                               {"bd_step_1", 0},
                               {"hp_step_16", 1},
                               {"lt_tune2", 7},
                               {"cb_attack", 0.9},
                               {"sd_decay", 0.5},
                               {"rv_level", 0.2},
                               {"tb_tune", -5}}),
  };
  for (const EngineDesign& design : designs) {
    // One TrimmedSlots object serves both the binding and the read, so the slots looked up belong
    // to the values being read.
    const TrimmedSlots slots(design);
    click_expect_same(ClickBinding(slots).read(slots), click_settings(design, {}));
  }
  // The map form lays its overrides over the design.
  click_expect_same(click_settings(designs[0], {{"volume", 0.3}, {"shuffle", 1}, {"wired", 1}, {"bd_step_1", 0},
                                                {"hp_step_16", 1}, {"lt_tune2", 7}, {"cb_attack", 0.9},
                                                {"sd_decay", 0.5}, {"rv_level", 0.2}, {"tb_tune", -5}}),
                    click_settings(designs[1], {}));
}

TEST(ClickSettings, LanesVolumeAndSwitchesReadAsTheKitTakesThem) {
  const EngineDesign design = test::click_test_design();
  const ClickSettings defaults = click_settings(design, {});
  // The default lanes: bd, sd, ch, cl with their steps, the rest silent;
  // every lane strikes its voice's row.
  const std::uint16_t want[] = {0b0100'1100'1100'1001, 0b0001'0000'0001'0000, 0b1010'0110'1010'1110,
                                0b0000'1000'0000'1000};
  // Bit 0 is step 1: the snare's mask has bits 4 and 12 set, so it sounds on steps 5 and 13. The
  // test on lane also keeps want from being read past its four entries.
  for (std::size_t lane = 0; lane < kClickLaneCount; ++lane) {
    EXPECT_EQ(defaults.lanes[lane].steps, lane < 4 ? want[lane] : 0) << lane;
    // Stops the test here if a lane has no row, since the next line dereferences it.
    ASSERT_TRUE(defaults.lanes[lane].row.has_value()) << lane;
    EXPECT_EQ(click_voices[*defaults.lanes[lane].row].id, click_lanes[lane]) << lane;
  }
  EXPECT_EQ(defaults.gain, 0.8);
  EXPECT_FALSE(defaults.shuffle);
  EXPECT_FALSE(defaults.wired);
  struct Case {
    double value;
    bool on;
  };
  for (const Case c : {Case{0.49, false}, Case{0.5, true}, Case{1.0, true}}) {
    // The default snare mask has bit 0 clear, so step 1 can only come on through the override.
    const ClickSettings s = click_settings(design, {{"shuffle", c.value}, {"wired", c.value}, {"sd_step_1", c.value}});
    EXPECT_EQ(s.shuffle, c.on) << c.value;
    EXPECT_EQ(s.wired, c.on) << c.value;
    EXPECT_EQ((s.lanes[1].steps & 1u) != 0, c.on) << c.value;
  }
  // The volume is the kit's gain, held to 0 .. 1 (the control's own range
  // already holds a stored value).
  EXPECT_EQ(click_settings(design, {{"volume", 0.25}}).gain, 0.25);
  EXPECT_EQ(click_settings(design, {{"volume", 7}}).gain, 1.0);
  EXPECT_EQ(click_settings(design, {{"volume", -1}}).gain, 0.0);
}

}  // namespace
}  // namespace engine
