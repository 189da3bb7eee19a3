/*
 * Checks the helpers that the design code shares: matching control names and clock texts, tapering
 * a knob position, copying a part into an ageing report and composing the row of a console
 * control. Each test passes literal inputs to one group of helpers and compares the results, so
 * the tests share no state and can run in any order.
 */
#include "engine/src/design/shared_functions.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"

namespace engine {
namespace {

TEST(ControlClasses, CommonControlsOfTheQuint) {
  for (const std::string_view name : {"pmod_filt", "cutoff", "volume", "resonance", "a_freq"}) {
    EXPECT_TRUE(is_common_control(name)) << name;
  }
  // The match is exact: upper case or one trailing space is enough to miss.
  for (const std::string_view name : {"vcf_cut", "PMOD_FILT", "cutoff "}) {
    EXPECT_FALSE(is_common_control(name)) << name;
  }
}

TEST(SharedFunctions, TaperByCode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(apply_taper(std::uint8_t{0}, 1.7), 1.0);
  EXPECT_EQ(apply_taper(std::uint8_t{0}, -0.2), 0.0);
  // At half travel code 1 gives (100^0.5 - 1) / 99 = 9 / 99, about 0.091, and code 2 gives its
  // mirror, about 0.909.
  EXPECT_NEAR(apply_taper(std::uint8_t{1}, 0.5), 9.0 / 99.0, 1e-15);
  EXPECT_NEAR(apply_taper(std::uint8_t{2}, 0.5), 1.0 - 9.0 / 99.0, 1e-15);
  EXPECT_EQ(apply_taper(std::uint8_t{7}, 0.5), apply_taper(std::uint8_t{2}, 0.5));
  EXPECT_EQ(apply_taper(std::uint8_t{1}, nan), 0.0);
}

TEST(SharedFunctions, ClockTexts) {
  EXPECT_TRUE(text_mentions_clock("Crystal oscillator"));
  // The word "clock" is not enough by itself, while a clock frequency or a crystal is.
  EXPECT_FALSE(text_mentions_clock("master clock"));
  EXPECT_TRUE(text_mentions_clock("CLOCK FREQUENCY"));
  EXPECT_TRUE(name_matches_upper("  gate\t", "GATE"));
  // Only the first argument is upper-cased, so a lower-case second argument cannot match.
  EXPECT_FALSE(name_matches_upper("gate", "gate"));
  EXPECT_FALSE(name_matches_upper("gates", "GATE"));
}

TEST(SharedFunctions, AgeingEntryCopiesThePart) {
  const AgeingPart part{"C12", "47n", {3, 9}};
  std::vector<AgeingEntry> report;
  record_ageing_entry(part, 2, report, "dried out");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0], (AgeingEntry{"C12", "47n", {3, 9}, "dried out", 2}));
}

TEST(SharedFunctions, ConsoleControlRow) {
  const Control row = console_control_row({"tom1", "T1", "TOM 1"}, "kit table", "pitch", "PITCH",
                                          -24, 24, 0, "st", "tunes the drum");
  EXPECT_EQ(row.name, "tom1_pitch");
  EXPECT_EQ(row.label, "TOM 1 PITCH");
  EXPECT_EQ(row.source, "no tom 1 pitch found in the manual model");
  EXPECT_EQ(row.note, "kit table; tunes the drum");
  EXPECT_TRUE(row.pages.empty());
  EXPECT_EQ(row.min, -24.0);
  EXPECT_EQ(row.unit, "st");
}

}  // namespace
}  // namespace engine
