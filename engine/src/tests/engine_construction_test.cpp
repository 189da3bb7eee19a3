#include "engine/src/engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

std::string error_of(std::string_view ir, std::string_view manual,
                     std::optional<std::string_view> modules) {
  auto built = Engine::from_documents(ir, manual, modules);
  if (built) return "(built)";
  return built.error();
}

TEST(EngineConstruction, BuiltInDesignPlaysTheNorb44) {
  auto built =
      Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt);
  ASSERT_TRUE(built) << built.error();
  Engine& engine = *built;
  EXPECT_EQ(engine_model(engine.design()), EngineModel::Norb44);
  EXPECT_EQ(engine.design().build_features, 0x140U);
  EXPECT_EQ(engine.status_json(), R"({"running":false})");
  // The parts' arpeggiators carry the sequencer stereotype, so the design
  // has a sequencer stage for the transport to start.
  EXPECT_TRUE(engine.has_sequencer());
  EXPECT_TRUE(engine.feature_enabled("arp"));
  EXPECT_FALSE(engine.feature_enabled("sound"));
  const auto block = engine.render(64);
  EXPECT_EQ(block.size(), 64U);
  EXPECT_EQ(engine.output_buffer().size(), 64U);
}

TEST(EngineConstruction, ErrorsNameTheFirstDocumentThatFails) {
  const std::string_view ir = builtin_netlist_text();
  const std::string_view manual = builtin_manual_model_text();
  EXPECT_TRUE(error_of("{", "{", std::nullopt).starts_with("the IR is not valid JSON: "));
  EXPECT_TRUE(error_of("[1", "", "{").starts_with("the IR is not valid JSON: "));
  EXPECT_TRUE(error_of(ir, "{", "{").starts_with("the manual model is not valid JSON: "));
  EXPECT_TRUE(
      error_of(ir, manual, "{").starts_with("the design modules file does not parse: "));
  EXPECT_EQ(error_of(R"({"format":"circuitml-netlist/1","design":"none","components":[],"nets":[]})", manual, std::nullopt),
            "the IR has no components; there is nothing to instantiate");
}

TEST(EngineConstruction, ModulesTextThatSaysNothingMeansNoModules) {
  const std::string_view ir = builtin_netlist_text();
  const std::string_view manual = builtin_manual_model_text();
  for (const std::string_view absent : {"null\n", " null ", "", " \t\n", "\u00a0null"}) {
    auto built = Engine::from_documents(ir, manual, absent);
    ASSERT_TRUE(built) << "\"" << absent << "\": " << built.error();
    EXPECT_FALSE(built->design().modules.has_value());
  }
  for (const std::string_view present : {"Null", "null x"}) {
    EXPECT_TRUE(error_of(ir, manual, present)
                    .starts_with("the design modules file does not parse: "))
        << present;
  }
}

TEST(DesignDetection, SlugKeepsLowerCaseLettersAndDigits) {
  const auto slug = [](std::string_view text) {
    std::string out = "x";
    slugify(text, out);
    return out;
  };
  EXPECT_EQ(slug("Analog Voice-Generator 2"), "xanalogvoicegenerator2");
  EXPECT_EQ(slug("KEY-ASSIGN"), "xkeyassign");
  EXPECT_EQ(slug("D\u00e9 9"), "xd9");
}

TEST(DesignDetection, HasBlockSearchesNamesAndAliasesNotIds) {
  const std::vector<ModelBlock> blocks = {
      test::block("soundmemory-id", "Sound Memory", {"Level DAC"}),
      test::block("x", "DEMUX board")};
  EXPECT_TRUE(has_block(blocks, "soundmemory"));
  EXPECT_TRUE(has_block(blocks, "leveldac"));
  EXPECT_TRUE(has_block(blocks, "demux"));
  EXPECT_TRUE(has_block(blocks, "ndmem"));  // inside the slug, across the blank
  EXPECT_FALSE(has_block(blocks, "soundmemoryid"));
  EXPECT_FALSE(has_block(blocks, "Sound"));  // keys are not slugged
  EXPECT_TRUE(has_block(blocks, ""));
  EXPECT_FALSE(has_block({}, ""));
  EXPECT_TRUE(is_dust_design(test::design_with({}, blocks)));
}

TEST(DesignDetection, ModularNeedsKindModularAndAModule) {
  EngineDesign design = test::design_with({});
  EXPECT_FALSE(is_modular_design(design));
  design.modules = DesignModules{};
  design.modules->kind = "modular";
  EXPECT_FALSE(is_modular_design(design));
  design.modules->modules.push_back(DesignModule{"vco", "oscillator", {}, {}});
  EXPECT_TRUE(is_modular_design(design));
  design.modules->kind = "Modular";
  EXPECT_FALSE(is_modular_design(design));
}

TEST(DesignDetection, FirstMatchingRowOfTheOrderWins) {
  using enum EngineModel;
  const auto b = [](std::string name) { return test::block("", std::move(name)); };
  struct Case {
    EngineDesign design;
    EngineModel model;
  };
  const Case cases[] = {
      // Click's and Song's blocks together: the Click.
      {test::design_with({}, {b("Analog Voice Generator"), b("Digital Voice Generator"),
                              test::block("pattern-and-song-modes"),
                              test::block("sequence-memory"), test::block("key-assign")}),
       Click},
      {test::design_with({}, {test::block("pattern-and-song-modes"),
                              test::block("sequence-memory"), test::block("key-assign")}),
       Song},
      // "analogvoicegenerator" also holds "voicegenerator": Click before Spark.
      {test::design_with({}, {b("analog voice generator"), b("digital voice generator"),
                              b("rhythm patterns"), b("BD voice")}),
       Click},
      {test::design_with({}, {b("voice generator"), b("rhythm patterns"), b("BD voice")}),
       Spark},
      // Spark's and Touch's blocks together: Spark comes first.
      {test::design_with({}, {b("voice generator"), b("rhythm patterns"), b("BD voice"),
                              b("Model 259"), b("Model 221")}),
       Spark},
      {test::design_with({}, {b("Model 259"), b("Model 221")}), Touch},
      {test::design_with({"vector", "operator"}), Operator},
      {test::design_with({"norb44", "twin"}), Twin},
      {test::design_with({"quint"}), Octet},
      {test::design_with({"sequencer"}), Generic},
      {test::design_with({}), Generic},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_model(c.design), c.model);
  }
}

TEST(DesignDetection, FeaturesCountOnlyWhenOn) {
  EngineDesign design = test::design_with({"norb44"});
  design.features.front().component.reset();
  EXPECT_FALSE(has_feature(design, "norb44"));
  Engine engine(std::move(design));
  EXPECT_FALSE(engine.feature_enabled("arp"));
  EXPECT_FALSE(engine.feature_enabled("voice_modes"));
}

TEST(EngineHold, ReadsTheTrimmedValuesNotTheDefault) {
  EngineDesign design = test::design_with({}, {}, {{"hold", 0, 1, 1}});
  EXPECT_FALSE(Engine(design).hold_engaged());
  test::store(design, {{"hold", 0.5}});
  EXPECT_TRUE(Engine(design).hold_engaged());
  test::store(design, {{"hold", 0.49}});
  EXPECT_FALSE(Engine(design).hold_engaged());
  EngineDesign no_control = test::design_with({});
  test::store(no_control, {{"hold", 1.0}});
  EXPECT_FALSE(Engine(no_control).hold_engaged());
}

}  // namespace
}  // namespace engine
