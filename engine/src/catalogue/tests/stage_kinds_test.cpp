#include "engine/src/catalogue/stage_kinds.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

using Words = std::vector<std::string>;
using Kinds = std::vector<StageKind>;
constexpr auto K = [](int code) { return static_cast<StageKind>(code); };

TEST(StageKinds, SplitWordsAtSeparatorsAndCamelCase) {
  struct Case {
    std::string text;
    Words words;
  };
  const std::vector<Case> cases{
      {"VCF/VCA chip", {"VCF", "VCA", "CHIP"}},
      {"osc_1", {"OSC", "1"}},
      {"", {}},
      {"--", {}},
      {"Lfo2Rate", {"LFO2", "RATE"}},
      {"filterOscillator", {"FILTER", "OSCILLATOR"}},
      {"2Pole", {"2", "POLE"}},
      {"VCFilter", {"VCFILTER"}},
      {"VCO2", {"VCO2"}},
      {"outputMixer", {"OUTPUT", "MIXER"}},
      {"a\u00e9b", {"A", "B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

TEST(StageKinds, StageWordKindFollowsTheTablesPriority) {
  struct Case {
    std::string text;
    std::optional<StageKind> kind;
  };
  const std::vector<Case> cases{
      {"Filter Envelope", StageKind::Filter},
      {"VCA", StageKind::Vca},
      {"VCA AMPLIFIER", StageKind::Vca},
      {"ENVELOPE GENERATOR", StageKind::Envelope},
      {"Envelopes", std::nullopt},
      {"VCFilter", std::nullopt},
      {"FILTER OSCILLATOR", StageKind::Oscillator},
      {"output", StageKind::Output},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(stage_word_kind(c.text), c.kind) << c.text;
}

TEST(StageKinds, StageKindOfNeedsAmbiguousNamesConfirmed) {
  struct Case {
    std::string name;
    Kinds allowed;
    std::optional<StageKind> kind;
  };
  const std::vector<Case> cases{
      {"VCF/VCA", {}, std::nullopt},
      {"VCF/VCA", {StageKind::Filter}, StageKind::Filter},
      {"VCF/VCA", {StageKind::Vca}, std::nullopt},
      {"OSC 1 VCO", {}, StageKind::Oscillator},
      {"mixer output", {StageKind::Output}, std::nullopt},
      {"mixer output", {StageKind::Mixer}, StageKind::Mixer},
      {"LFO", {StageKind::Filter}, StageKind::Lfo},
      {"clock", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(stage_kind_of(c.name, c.allowed), c.kind) << c.name;
}

TEST(StageKinds, KindSetsOfWholeSlugsInPrecedenceOrder) {
  struct Case {
    Words names;
    Kinds kinds;
  };
  const std::vector<Case> cases{
      {{"Block", "Oscillator"}, {K(0)}},
      {{"VCO", "Filter", "vco"}, {K(0), K(1)}},
      {{"VCF-VCA"}, {K(1)}},
      {{"Envelope Generator"}, {}},
      {{"Output Mixer", "Amplifier", "VCA"}, {K(5), K(6), K(8)}},
      {{"Envelope", "Amplifier"}, {K(5), K(2)}},
      {{"LFO", "Accent", "Filter"}, {K(1), K(3), K(4)}},
      {{"Mixer", "VCA"}, {K(6), K(7)}},
      {{"Block", "Effect"}, {}},
      {{"Block", "ModelStage", "ManualModelStage", "Part", "Router", "Delay"}, {}},
      {{"Power", "Resistor", "cv"}, {K(28), K(30), K(31)}},
  };
  for (const Case& c : cases) EXPECT_EQ(stage_kinds(c.names), c.kinds) << c.names.front();
}

TEST(StageKinds, PrecedenceSortPutsTheAmplifiersBeforeTheEnvelope) {
  Kinds kinds{K(2), K(5), K(0), K(6)};
  std::ranges::stable_sort(kinds, stage_kind_before);
  EXPECT_EQ(kinds, (Kinds{K(0), K(5), K(6), K(2)}));
  kinds = {K(12), K(7), K(31)};
  std::ranges::stable_sort(kinds, stage_kind_before);
  EXPECT_EQ(kinds, (Kinds{K(7), K(12), K(31)}));
  Kinds all;
  for (int code = 32; code >= 0; --code) all.push_back(K(code));
  std::ranges::stable_sort(all, stage_kind_before);
  Kinds expected{K(0), K(1), K(5), K(6), K(2), K(3), K(4)};
  for (int code = 7; code <= 32; ++code) expected.push_back(K(code));
  EXPECT_EQ(all, expected);
  // None ranks after every kind and never before one.
  EXPECT_TRUE(stage_kind_before(K(32), StageKind::None));
  EXPECT_FALSE(stage_kind_before(StageKind::None, K(7)));
  EXPECT_FALSE(stage_kind_before(StageKind::None, StageKind::None));
}

TEST(StageKinds, NamesAndDescriptions) {
  EXPECT_EQ(stage_kind_name(K(0)), "oscillator");
  EXPECT_EQ(stage_kind_description(K(1)), "four-pole resonant low-pass");
  EXPECT_EQ(stage_kind_name(K(9)), "signal path");
  EXPECT_EQ(stage_kind_description(K(22)), "switch scanner");
  EXPECT_EQ(stage_kind_name(K(32)), "inert");
  EXPECT_EQ(stage_kind_description(K(32)), "documentary block");
  EXPECT_EQ(stage_kind_name(StageKind::None), "none");
}

TEST(StageKinds, HelperBlocksAreWholeSlugs) {
  for (const char* slug : {"clock", "sampleandhold", "sub", "part", "dac", "mux"}) {
    EXPECT_TRUE(classify_helper_block(slug)) << slug;
  }
  for (const char* slug : {"clocks", "sample-and-hold", "", "DAC", "subosc"}) {
    EXPECT_FALSE(classify_helper_block(slug)) << slug;
  }
}

TEST(StageKinds, ModellingNotesByKind) {
  EXPECT_EQ(block_modelling_notes(K(0)).size(), 3U);
  for (int code : {1, 2, 3, 10}) EXPECT_EQ(block_modelling_notes(K(code)).size(), 2U) << code;
  for (int code : {4, 5, 6, 7, 9, 11, 30, 31, 32, 33, 255}) {
    EXPECT_EQ(block_modelling_notes(K(code)).size(), 1U) << code;
  }
  EXPECT_EQ(block_modelling_notes(K(5))[0], block_modelling_notes(K(6))[0]);
  EXPECT_EQ(block_modelling_notes(K(9))[0], block_modelling_notes(StageKind::None)[0]);
  EXPECT_EQ(block_modelling_notes(K(9))[0],
            "the manual draws this block; the engine instantiates it as a structural element of "
            "the netlist and does not simulate its internals");
  EXPECT_NE(block_modelling_notes(K(31))[0], block_modelling_notes(K(9))[0]);
  EXPECT_NE(block_modelling_notes(K(32))[0], block_modelling_notes(K(9))[0]);
  EXPECT_TRUE(block_modelling_notes(K(32))[0].starts_with("the manual prints this as a drawing"));
}

}  // namespace
}  // namespace engine
