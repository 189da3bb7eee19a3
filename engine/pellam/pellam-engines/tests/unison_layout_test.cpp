/*
 * Checks how a unison stack is laid out and where its settings come from. unison_layout turns
 * settings and a note into a member count and per-member pitch, pan, level and timbre, built on
 * unison_position and, for chords, on scale quantising. bind_unison_rows looks up the parameter
 * rows once, and fill_unison_settings then reads them from a value bank and a modulation layer.
 * Out-of-range and NaN inputs run through all of it, because the layout must stay finite.
 */
#include "engine/pellam/pellam-engines/unison_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-engines/tests/past_end_table.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// Bit i stands for the tone i semitones above the key's root, lowest bit first: bits 0, 2, 4, 5,
// 7, 9 and 11 are set.
constexpr std::uint16_t kCMajorMask = 0b1010'1011'0101;  // C D E F G A B

// The length of pitch is also the expected member count.
struct LayoutCase {
  const char* what;
  UnisonSettings settings;
  std::int32_t note;
  std::vector<float> pitch;
};

TEST(UnisonLayout, PitchOffsetsPerMode) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Detune is in cents and scales with the member position from -1 to 1, while pitches are in
  // semitones. 9100 cents in total stop at 2400, hence 24. In the Minor 9 row the tones 3 and 10
  // are not in C major and each move down a semitone, to 2 and 9. In the last row the tones 0 and
  // 7 get -1 and +1 from detune, giving -1 and 8.
  const LayoutCase cases[] = {
      {"one member ignores detune and mode",
       {.detune_mod = 500.0f, .detune = 100.0f, .spread = 1.0f, .width = 1.0f, .count = 1, .mode = 2},
       60,
       {0.0f}},
      {"count 0 reads as one member", {.detune = 100.0f, .count = 0, .mode = 0}, 60, {0.0f}},
      {"two members at 50 cents", {.detune = 50.0f, .count = 2, .mode = 0}, 60, {-0.5f, 0.5f}},
      {"detune modulation stops at two octaves", {.detune_mod = 9000.0f, .detune = 100.0f, .count = 2}, 60,
       {-24.0f, 24.0f}},
      {"a NaN detune counts as none", {.detune = nan, .count = 3}, 60, {0.0f, 0.0f, 0.0f}},
      {"Major over five members continues an octave up", {.count = 5, .chord = 1, .mode = 1}, 60,
       {0.0f, 4.0f, 7.0f, 12.0f, 16.0f}},
      {"Minor 9 in C major for C", {.scale_mask = kCMajorMask, .count = 5, .chord = 9, .mode = 1}, 60,
       {0.0f, 2.0f, 7.0f, 9.0f, 14.0f}},
      {"a chord code past the table plays Augmented", {.count = 3, .chord = 200, .mode = 1}, 60, {0.0f, 4.0f, 8.0f}},
      {"Octave over seven members", {.count = 7, .mode = 2}, 60, {0.0f, 12.0f, -12.0f, 24.0f, -24.0f, 0.0f, 12.0f}},
      {"an unknown mode plays octaves", {.count = 3, .mode = 9}, 60, {0.0f, 12.0f, -12.0f}},
      {"more than eight members lays out eight", {.count = 20, .mode = 2}, 60,
       {0.0f, 12.0f, -12.0f, 24.0f, -24.0f, 0.0f, 12.0f, -12.0f}},
      {"detune adds to chord tones", {.detune = 100.0f, .count = 2, .chord = 0, .mode = 1}, 60, {-1.0f, 8.0f}},
  };
  for (const LayoutCase& c : cases) {
    const UnisonLayout layout = unison_layout(c.settings, c.note);
    ASSERT_EQ(layout.count, c.pitch.size()) << c.what;
    // Runs over all member slots, not just the used ones: those past the count must hold zeros and
    // no leftovers.
    for (std::size_t i = 0; i < kUnisonMembers; ++i) {
      const float want = i < c.pitch.size() ? c.pitch[i] : 0.0f;
      EXPECT_FLOAT_EQ(layout.pitch[i], want) << c.what << ", member " << i;
      if (i >= c.pitch.size()) {
        EXPECT_EQ(layout.pan[i], 0.0f) << c.what;
        EXPECT_EQ(layout.level[i], 0.0f) << c.what;
        EXPECT_EQ(layout.timbre[i], 0.0f) << c.what;
      }
    }
  }
}

TEST(UnisonLayout, PanLevelAndTimbreFollowTheMemberPosition) {
  // Spread 0.5 plus modulation 0.25 gives 0.75 for pan, although width plus its modulation comes
  // to 1.5. Timbre gets half of that, 0.375. The negative level modulation raises member 0 and
  // lowers member 2.
  const UnisonSettings settings{.spread_mod = 0.25f, .width_mod = 0.5f, .level_mod = -0.4f, .spread = 0.5f,
                                .width = 1.0f, .count = 3};
  const UnisonLayout layout = unison_layout(settings, 60);
  const float u[3] = {-1.0f, 0.0f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(layout.pan[i], 0.75f * u[i]) << i;
    EXPECT_FLOAT_EQ(layout.level[i], -0.4f * u[i]) << i;
    EXPECT_FLOAT_EQ(layout.timbre[i], 0.375f * u[i]) << i;
  }

  UnisonSettings nan_spread = settings;
  // The spread modulation is still 0.25, but a NaN base makes the whole spread count as 0. An
  // infinite level modulation is dropped in the same way instead of reaching the output.
  nan_spread.spread = std::numeric_limits<float>::quiet_NaN();
  nan_spread.level_mod = std::numeric_limits<float>::infinity();
  const UnisonLayout silent = unison_layout(nan_spread, 60);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(silent.pan[i], 0.0f) << i;
    EXPECT_EQ(silent.level[i], 0.0f) << i;
  }
}

// The position is 2i / (n - 1) - 1, so member 1 of 4 sits at 2/3 - 1 = -1/3. Counts of 0 and 1
// would divide by a negative number or by zero and give 0 instead.
TEST(UnisonLayout, MemberPositions) {
  EXPECT_EQ(unison_position(0, 1), 0.0f);
  EXPECT_EQ(unison_position(5, 0), 0.0f);
  EXPECT_EQ(unison_position(0, 8), -1.0f);
  EXPECT_EQ(unison_position(7, 8), 1.0f);
  EXPECT_FLOAT_EQ(unison_position(2, 5), 0.0f);
  EXPECT_FLOAT_EQ(unison_position(1, 4), -1.0f / 3.0f);
}

TEST(UnisonLayout, QuantiseInterval) {
  struct Case {
    const char* what;
    std::int32_t note, interval, root;
    std::uint16_t mask;
    std::int32_t want;
  };
  // The note plus the interval is moved to the nearest scale tone, and a tie goes down. For note
  // 62 with root 2, the target 63 lies one above the root; the tones are 0 and 3, so it drops to
  // 62, an interval of 0. A mask with none of its lower twelve bits set leaves the interval as it
  // is.
  const Case cases[] = {
      {"no scale", 60, 3, 0, 0, 3},
      {"whole octaves stay off the scale", 60, 12, 0, 0b1, 12},
      {"whole octaves downwards too", 60, -24, 0, 0b10, -24},
      {"already in the scale", 60, 4, 0, kCMajorMask, 4},
      {"F# between F and G goes down", 60, 6, 0, kCMajorMask, 5},
      {"below the root with a negative interval", 55, -1, 0, kCMajorMask, -2},
      {"relative to the key's root", 62, 1, 2, 0b1001, 0},
      {"six away both ways: down wins", 60, 1, 0, 0b1000'0000, -5},
      {"bits above the twelfth are not tones", 60, 1, 0, 0b1'0000'0000'0000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quantise_interval(c.note, c.interval, c.root, c.mask), c.want) << c.what;
  }
}

TEST(UnisonRows, BindRefusesMissingRowsAndSlotsPastTheTable) {
  const ParamTableView& table = param_table_view();
  EXPECT_TRUE(bind_unison_rows(table, false, 1).has_value());
  EXPECT_TRUE(bind_unison_rows(table, true, 3).has_value());
  // Slots count from 1 to 3, so 0 and 4 are refused. The last check uses a valid slot, so there
  // the refusal comes from the table.
  EXPECT_FALSE(bind_unison_rows(table, false, 0).has_value());
  EXPECT_FALSE(bind_unison_rows(table, false, 4).has_value());
  EXPECT_FALSE(bind_unison_rows(test::PastEndTable{}, false, 1).has_value());
}

TEST(UnisonRows, FillSeparatesBaseValuesFromModulation) {
  const ParamTableView& table = param_table_view();
  const std::optional<UnisonRows> rows = bind_unison_rows(table, true, 2);
  // Stops the test here if binding failed, because the rows are dereferenced from now on.
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(table.key(rows->detune.slot), "b.s2.detune");
  EXPECT_EQ(table.key(rows->key_root.slot), "key.root");

  std::vector<float> bank(table.len(), 0.0f);
  for (std::uint16_t slot = 0; slot < table.len(); ++slot) bank[slot] = table.default_value(slot);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN in the layer marks a row without modulation. Only the rows set below get an offset; spread
  // keeps NaN and must report 0.
  std::vector<float> layer(table.len(), nan);
  bank[rows->uni.slot] = 5.4f;
  bank[rows->unimode.slot] = 1.0f;
  bank[rows->chord.slot] = 30.0f;
  bank[rows->detune.slot] = 140.0f;  // past the row's range
  bank[rows->spread.slot] = nan;
  bank[rows->width.slot] = 0.5f;
  bank[rows->lvl.slot] = 0.75f;
  bank[rows->key_root.slot] = 4.0f;
  layer[rows->detune.slot] = 300.0f;
  layer[rows->width.slot] = 0.25f;
  layer[rows->lvl.slot] = 0.5f;

  // Modulation is the layer value minus the bank value as stored, before it is limited: detune
  // gives 300 - 140 = 160, although its base is cut to 100. Width gives 0.25 - 0.5 = -0.25. The
  // count 5.4 becomes 5, chord 30 stops at 11, and the mask keeps its lower twelve bits.
  const UnisonSettings settings = fill_unison_settings(*rows, BankView{bank, layer}, 0xFFFF);
  EXPECT_EQ(settings.count, 5);
  EXPECT_EQ(settings.mode, 1);
  EXPECT_EQ(settings.chord, 11);
  EXPECT_EQ(settings.key_root, 4);
  EXPECT_EQ(settings.scale_mask, 0x0FFF);
  EXPECT_EQ(settings.detune, 100.0f);
  EXPECT_EQ(settings.detune_mod, 160.0f);
  EXPECT_EQ(settings.spread, 0.0f);
  EXPECT_EQ(settings.spread_mod, 0.0f);
  EXPECT_EQ(settings.width, 0.5f);
  EXPECT_EQ(settings.width_mod, -0.25f);
  EXPECT_EQ(settings.level_mod, -0.25f);

  // A count of 0 or NaN still lays out one member.
  bank[rows->uni.slot] = nan;
  EXPECT_EQ(fill_unison_settings(*rows, BankView{bank, {}}, 0).count, 1);
}

}  // namespace
}  // namespace pellam
