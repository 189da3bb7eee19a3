/*
 * Checks how a feature word answers for a name, how an Engine applies the word its design carries,
 * and how command text is answered. The first tests call build_feature_on directly. The engine
 * tests go through feature_enabled, sound_command and run_command_json, so they also cover which
 * designs the word counts for.
 */
#include "engine/src/controls/build_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

TEST(BuildFeatures, ShippedWord) {
  struct Case {
    std::string_view name;
    bool on;
  };
  const Case cases[] = {{"voice_modes", true}, {"arp", true},    {"sound", false},
                        {"racks", false},      {"pages", false}, {"views", false},
                        {"core", false},       {"Sound", false}, {"sound ", false},
                        {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(build_feature_on(kShippedBuildFeatures, c.name), c.on) << c.name;
  }
  // Pinning the number (bits 6 and 8) makes a changed word fail here even when the names tried
  // above still read the same.
  EXPECT_EQ(kShippedBuildFeatures, 0x140U);
}

TEST(BuildFeatures, DerivedNames) {
  // Turns a name into its one-bit word by its place in the table: "sound" is at index 10, hence
  // 0x400. An unlisted name gives 0, a word with no bit set.
  const auto bit = [](std::string_view name) {
    for (std::size_t i = 0; i < kBuildFeatureBitNames.size(); ++i) {
      if (kBuildFeatureBitNames[i] == name) return std::uint32_t{1} << i;
    }
    return std::uint32_t{0};
  };
  // "views" and "pages" are on as soon as one of their source bits is set; "sources" turns on
  // "pages" but not "views".
  EXPECT_TRUE(build_feature_on(bit("racks"), "views"));
  EXPECT_TRUE(build_feature_on(bit("modulation"), "views"));
  EXPECT_TRUE(build_feature_on(bit("sound"), "views"));
  EXPECT_TRUE(build_feature_on(bit("core"), "pages"));
  EXPECT_TRUE(build_feature_on(bit("sources"), "pages"));
  EXPECT_FALSE(build_feature_on(bit("sources"), "views"));
  EXPECT_EQ(bit("sound"), 0x400U);
}

TEST(BuildFeatures, EngineAsksOnlyForANorb44Design) {
  EngineDesign norb44 = test::design_with({"norb44"});
  norb44.build_features = 0xFFFFFFFF;
  EXPECT_TRUE(Engine(norb44).feature_enabled("sound"));
  // The word has every bit set as before, so only the design's "twin" in place of "norb44" can
  // make the answer false.
  EngineDesign other = test::design_with({"twin"});
  other.build_features = 0xFFFFFFFF;
  EXPECT_FALSE(Engine(other).feature_enabled("sound"));
  Engine shipped(test::design_with({"norb44"}));
  EXPECT_FALSE(shipped.feature_enabled("sound"));
  shipped.sound_command(R"({"routes":[]})");  // switched off: no effect, no failure
  shipped.sound_command("{");
}

TEST(CommandEntry, UnreadableTextIsAnError) {
  Engine engine(test::design_with({}));
  for (const std::string_view text : {"{}", R"({"type":"panel.set"} x)", "", "[", "7"}) {
    const auto answer = engine.run_command_json(text);
    // error() may be read only when the answer holds no value, so this has to stop the test first.
    ASSERT_FALSE(answer) << text;
    EXPECT_TRUE(answer.error().starts_with("the command is not valid JSON: ")) << answer.error();
  }
}

TEST(CommandEntry, CommandsNoReducerKnowsAreRejectedWithTheDocumentUnchanged) {
  EngineDesign design = test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}});
  // The stored 0.25 differs from the 0.5 in the control list, so the state below shows that the
  // answer reads the document. A rejection is an ordinary answer, not an error.
  test::store(design, {{"cutoff", 0.25}});
  Engine engine(design);
  const auto answer = engine.run_command_json(" \n {\"type\":\"no.such\",\"payload\":1}\r\n ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer,
            "{\"result\":\"rejected\",\"reason\":"
            "\"UnknownCommandType(CommandType(\\\"no.such\\\"))\","
            R"("state":{"controls":{"cutoff":0.25},"patches":[],"held":{},"sequence":[],)"
            R"("vintage":null,"changes":0}})");
  EXPECT_EQ(engine.design().document, design.document);
}

}  // namespace
}  // namespace engine
