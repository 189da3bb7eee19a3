/*
 * Checks how a design is recognised as one of the known models, and that the answer is kept once
 * it is bound. The first test runs each predicate over small designs made of features, block ids
 * or block names, with near misses beside the matches. The second follows a design with several
 * families through detection and binding, then changes its features to show which calls read the
 * design again and which use the stored kinds.
 */
#include "engine/src/design/design_detection.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

using Predicate = bool (*)(const EngineDesign&);

// The feature stays in the list under its name but has no component, so a predicate that looked
// only at names would wrongly accept it.
EngineDesign feature_off(std::string_view name) {
  EngineDesign design = test::design_with({name});
  design.features.front().component.reset();
  return design;
}

// Takes the ids by value so that each can be moved into its block. No names are given, which lets
// a case show that ids alone are enough, or are not.
EngineDesign with_ids(std::vector<std::string> ids) {
  std::vector<ModelBlock> blocks;
  for (std::string& id : ids) blocks.push_back(test::block(std::move(id)));
  return test::design_with({}, std::move(blocks));
}

// For cases that depend on names or aliases, so the caller builds the blocks itself.
EngineDesign with_names(std::vector<ModelBlock> blocks) {
  return test::design_with({}, std::move(blocks));
}

TEST(DesignPredicates, EachRecognisesItsModelAndNothingNearIt) {
  struct Case {
    const char* what;
    Predicate predicate;
    EngineDesign design;
    bool expected;
  };
  const auto named = [](std::string name) { return test::block("", std::move(name)); };
  // Three ways of matching are covered. A feature must be on and match in exact case. The titan
  // and song ids are compared whole, so "memory-banks-2" does not pass for "memory-banks", and the
  // same words used as names do not count. Names are matched more loosely: case, repeated spaces
  // and a hyphen in place of a space make no difference, and an alias will do. Where a model needs
  // several blocks, one missing block is enough to reject it.
  const Case cases[] = {
      {"strap", is_strap_design, test::design_with({"strap"}), true},
      {"strap with its flag clear", is_strap_design, feature_off("strap"), false},
      {"\"Strap\" is not \"strap\"", is_strap_design, test::design_with({"Strap"}), false},
      {"operator", is_operator_design, test::design_with({"operator"}), true},
      {"horn alone is of the Octet family", is_octet_design, test::design_with({"horn"}), true},
      {"split", is_octet_design, test::design_with({"split"}), true},
      {"quint", is_octet_design, test::design_with({"quint"}), true},
      {"octet off", is_octet_design, feature_off("octet"), false},
      {"table", is_table_design, test::design_with({"table"}), true},
      {"copy", is_copy_design, test::design_with({"copy"}), true},
      {"norb44", is_norb44_design, test::design_with({"norb44"}), true},
      {"strain", is_strain_design, test::design_with({"strain"}), true},
      {"twin", is_twin_design, test::design_with({"twin"}), true},
      {"vector", is_vector_design, test::design_with({"vector"}), true},
      {"station", is_station_design, test::design_with({"station"}), true},
      {"clav", is_clav_design, test::design_with({"clav"}), true},
      {"clav off", is_clav_design, feature_off("clav"), false},
      {"wave needs wavebank", is_wave_design, test::design_with({"wavebank"}), true},
      {"wave is not \"wave\"", is_wave_design, test::design_with({"wave"}), false},
      {"stack", is_stack_design, test::design_with({"stack"}), true},
      {"titan", is_titan_design,
       with_ids({"tone-selectors", "touch-response", "ring-modulator", "memory-banks"}), true},
      {"titan without memory-banks", is_titan_design,
       with_ids({"tone-selectors", "touch-response", "ring-modulator"}), false},
      {"titan ids compared whole", is_titan_design,
       with_ids({"tone-selectors", "touch-response", "ring-modulator", "memory-banks-2"}), false},
      {"titan ids are not names", is_titan_design,
       with_names({named("tone-selectors"), named("touch-response"), named("ring-modulator"),
                   named("memory-banks")}),
       false},
      {"song", is_song_design,
       with_ids({"pattern-and-song-modes", "sequence-memory", "key-assign"}), true},
      {"pads by spaced name", is_pads_design,
       with_names({named("SDS5 Module CCT"), named("SDSV rig PCB")}), true},
      {"pads by an alias", is_pads_design,
       with_names({test::block("a", "Voice card", {"SDS5  Module  CCT"}), named("SDSV RIG PCB")}),
       true},
      {"pads needs both blocks", is_pads_design, with_names({named("SDS5 Module CCT")}), false},
      {"click", is_click_design,
       with_names({named("Analog Voice Generator"), named("Digital Voice-Generator")}), true},
      {"steps", is_steps_design,
       with_names({named("Common Trigger"), named("Voice Trigger / Gates")}), true},
      {"touch", is_touch_design, with_names({named("Model 259"), named("Model 221")}), true},
      {"touch by ids only", is_touch_design, with_ids({"model259", "model221"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.predicate(c.design), c.expected) << c.what;
}

TEST(DesignKinds, TheBindingKeepsEveryFamilyThatHoldsAndIsNotAskedAgain) {
  // "stack" is listed before "vector" on purpose: the engine model found below is Vector, so the
  // order of the feature list does not decide it.
  EngineDesign design = test::design_with({"stack", "vector", "clav"});
  const DesignKinds detected = detect_kinds(design);
  EXPECT_EQ(detected.engine, EngineModel::Vector);  // the first in dispatch order
  // The voice model is a separate choice, so one design can have one model for its engine and
  // another for its voice.
  EXPECT_EQ(detected.voice, VoiceModel::Clav);
  using enum DesignFamily;
  // All three families are kept, even Stack, which neither of the two chosen models names.
  for (const DesignFamily family : {Stack, Vector, Clav}) {
    EXPECT_TRUE(detected.has(family)) << static_cast<int>(family);
  }
  EXPECT_FALSE(detected.has(Strap));

  // Once bound, the design answers from its kinds: the audio thread never
  // walks its blocks again.
  bind_kinds(design);
  // With the features gone, only stored kinds can still answer Stack. It follows that a design
  // changed after binding keeps its old kinds until it is bound again.
  design.features.clear();
  EXPECT_TRUE(design_kinds(design).has(Stack));
  // Detection ignores the stored kinds and reads the design afresh, so it no longer finds the
  // family.
  EXPECT_FALSE(detect_kinds(design).has(Stack));

  // An engine binds a design made by hand.
  const Engine engine(test::design_with({"strap"}));
  // The kinds are optional, and reading an empty optional is undefined, so the test must stop here
  // if the engine did not bind them.
  ASSERT_TRUE(engine.design().kinds.has_value());
  EXPECT_TRUE(engine.design().kinds->has(Strap));
  EXPECT_EQ(engine.model_kind(), EngineModel::Strap);
}

}  // namespace
}  // namespace engine
