/*
 * Checks that source keys, numbers, display names and the combiner's input labels agree. A source
 * number indexes the key table directly and the label list one place later, because label 0 is
 * None; reordering one table without the other breaks these tests.
 */
#include "engine/pellam/pellam-mod/mod_sources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "engine/pellam/pellam-params/mod_source_rows.h"

namespace pellam {
namespace {

TEST(ModSources, KeysRoundTripAndUnknownTextIsRefused) {
  for (std::size_t n = 0; n < kModSourceCount; ++n) {
    EXPECT_EQ(mod_source_of_key(kModSourceKeys[n]), static_cast<std::uint8_t>(n)) << kModSourceKeys[n];
  }
  // Only an exact match counts: other case, a space at either end, a missing number or extra text
  // after a valid key all give no source.
  for (std::string_view unknown : {"", "env.0", "env.5", "lfo.9", "ENV.1", "env.1 ", " env.1", "env.1.a", "a.aenv.a",
                                   "aenv", "mac.m9", "mac.1", "xy.z", "perf.velocity2", "perf", "none"}) {
    EXPECT_FALSE(mod_source_of_key(unknown).has_value()) << '"' << unknown << '"';
  }
  // The family constants point at their first key.
  const struct {
    std::uint8_t source;
    std::string_view key;
  } firsts[] = {
      {kSourceAmpA, "a.aenv"},       {kSourceAmpB, "b.aenv"},
      {kSourceEnv1, "env.1"},        {kSourceLfo1, "lfo.1"},
      {kSourceRandom1, "rnd.1"},     {kSourceCombiner1, "cmb.1"},
      {kSourceLaneA, "a.pat"},       {kSourceLaneB, "b.pat"},
      {kSourceMacro1, "mac.m1"},     {kSourceXyX, "xy.x"},
      {kSourceXyY, "xy.y"},          {kSourceVelocity, "perf.velocity"},
      {kSourceReleaseVelocity, "perf.releasevelocity"}, {kSourceKey, "perf.key"},
      {kSourceVoiceIndex, "perf.voiceindex"}, {kSourceAlternate, "perf.alternate"},
      {kSourceUnison, "perf.unisonindex"}, {kSourceNoteRandom, "perf.noterandom"},
  };
  for (const auto& f : firsts) EXPECT_EQ(kModSourceKeys[f.source], f.key);
  // The perf sources are numbered without gaps from velocity to note random, so the difference
  // plus one is their count.
  EXPECT_EQ(kSourceNoteRandom - kSourceVelocity + 1u, kPerfSourceCount);
}

TEST(ModSources, DisplayNamesAreTheCombinerInputLabels) {
  const auto labels = combiner_input_labels();
  // One label for None, one for each source and three for the inputs after them.
  ASSERT_EQ(labels.size(), kModSourceCount + 4);
  EXPECT_EQ(labels[0], "None");
  for (std::uint8_t n = 0; n < kModSourceCount; ++n) {
    EXPECT_EQ(mod_source_display_name(n), labels[std::size_t{n} + 1]) << int{n};
    EXPECT_FALSE(mod_source_display_name(n).empty()) << int{n};
  }
  // The last three inputs are a combiner's own: no source shows their names.
  for (std::size_t extra = kModSourceCount + 1; extra < labels.size(); ++extra) {
    for (std::uint8_t n = 0; n < kModSourceCount; ++n) EXPECT_NE(mod_source_display_name(n), labels[extra]);
  }
  EXPECT_EQ(labels[kModSourceCount + 1], "Layer A");
  EXPECT_EQ(labels[kModSourceCount + 3], "Sidechain");
  // Numbers from 55 up, to the top of the 8-bit range, give an empty name.
  for (unsigned n : {55u, 56u, 57u, 58u, 254u, 255u}) {
    EXPECT_TRUE(mod_source_display_name(static_cast<std::uint8_t>(n)).empty()) << n;
  }
}

TEST(ModSources, MotionAndCombinerSourceRanges) {
  // The counter is wider than 8 bits because a uint8_t could not pass 255 and the loop would not
  // end.
  for (unsigned n = 0; n <= 255; ++n) {
    const auto source = static_cast<std::uint8_t>(n);
    EXPECT_EQ(is_motion_source(source), n >= 6 && n <= 23) << n;
    EXPECT_EQ(is_combiner_source(source), n >= 18 && n <= 21) << n;
  }
}

}  // namespace
}  // namespace pellam
