#include "plugins/plinthwork-norb44/display_label.h"

#include <gtest/gtest.h>

namespace norb44 {
namespace {

TEST(DisplayLabel, CapitalisesWordsButKeepsAbbreviations) {
  const struct {
    const char* label;
    const char* name;
  } cases[] = {
      {"PART A/B BALANCE", "Part A/b Balance"},
      {"VOICES ACTIVE", "Voices Active"},
      {"PART A OSC1 WAVE", "Part A OSC1 Wave"},
      {"MASTER FILTER ENV ATTACK", "Master Filter ENV Attack"},
      {"LFO  RATE", "LFO  Rate"},
      {" LEADING SPACE ", " Leading Space "},
      {"", ""},
      {"VCO2 MIDI ADSR FX EQ III", "VCO2 MIDI ADSR FX EQ III"},
      // Two or three letters with a digit stay; more letters do not.
      {"2ND 16TH 4POLE", "2ND 16TH 4Pole"},
      {"(CUTOFF) -12DB", "(Cutoff) -12DB"},
      {"Already Mixed CASE", "Already Mixed Case"},
      {"X 42 --", "X 42 --"},
      // Letters beyond ASCII count as letters, with their own case.
      {"\u00C9CHO \u00C5NGSTR\u00D6M", "\u00C9cho \u00C5ngstr\u00F6m"},
      {"\u03A6\u0399\u039B\u03A4\u03A1\u039F", "\u03A6\u03B9\u03BB\u03C4\u03C1\u03BF"},
      {"K\u0130LO", "Kilo"},
      {"\u00B5S RANGE", "\u00B5S Range"},
      {"A\u2014B", "A\u2014b"},
      // Beyond the Basic Multilingual Plane.
      {"\U00010400\U00010401", "\U00010400\U00010429"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_label(c.label), c.name) << c.label;
  }
}

TEST(DisplayLabel, StrayBytesBecomeReplacementCharacters) {
  EXPECT_EQ(display_label("AB\xFF"
                          "CD"),
            "Ab\uFFFD"
            "cd");
  EXPECT_EQ(display_label("AB\xC3"), "Ab\uFFFD");
}

}  // namespace
}  // namespace norb44
