#include "engine/src/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/design_names.h"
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

// The module reads its design once and starts every engine from a copy:
// an engine from a copy plays as one read from the documents, even once
// the design it was copied from is gone.
TEST(EngineConstruction, EngineFromACopyOfTheDesignPlaysAsFromTheDocuments) {
  std::optional<Engine> copied;
  {
    auto design = Engine::design_from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt);
    ASSERT_TRUE(design) << design.error();
    auto built = Engine::from_design(*design);
    ASSERT_TRUE(built) << built.error();
    copied.emplace(std::move(*built));
  }
  auto read = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt);
  ASSERT_TRUE(read) << read.error();
  for (Engine* engine : {&*copied, &*read}) {
    engine->prepare(48000.0);
    engine->set_velocity(100.0 / 127.0);
    for (const double note : {48.0, 55.0, 64.0}) ASSERT_TRUE(engine->note_on(note, 48000.0, false));
    engine->apply_command(PanelSet{"a_f_cutoff", 0.3}, kHostParticipant);
  }
  EXPECT_EQ(copied->status_json(), read->status_json());
  EXPECT_EQ(copied->active_voices(), read->active_voices());
  const std::vector<float> ours = copied->render(4096);
  EXPECT_EQ(ours, read->render(4096));
  EXPECT_GT(*std::ranges::max_element(ours), 0.0f);
}

// Every engine starts from the one design the module read, so its controls
// are the design's own list, not a copy; an edit to any holder copies the
// list for that holder alone and leaves the others as they were.
TEST(EngineConstruction, EnginesShareTheDesignsControlsUntilOneIsEdited) {
  auto design = Engine::design_from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt);
  ASSERT_TRUE(design) << design.error();
  const std::vector<Control> original = design->controls;
  ASSERT_FALSE(original.empty());
  auto first = Engine::from_design(*design, 48000.0);
  auto second = Engine::from_design(*design, 48000.0);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->design().controls.shares_with(design->controls));
  EXPECT_TRUE(second->design().controls.shares_with(first->design().controls));

  EngineDesign edited = *design;
  edited.controls.push_back(Control::make("modelled", "added_to_a_copy", "Added", 0.0, 1.0, 0.5, "", "help"));
  edited.controls.erase(edited.controls.begin());
  EXPECT_FALSE(edited.controls.shares_with(design->controls));
  EXPECT_EQ(edited.controls.size(), original.size());
  EXPECT_EQ(edited.controls.back().name, "added_to_a_copy");
  const std::vector<const EngineDesign*> holders = {&*design, &first->design(), &second->design()};
  for (const EngineDesign* holder : holders) EXPECT_EQ(holder->controls, original);

  // A list edited by its only holder is edited in place.
  const Control* kept = edited.controls.data();
  edited.controls.edit().front().label = "Edited";
  EXPECT_EQ(edited.controls.data(), kept);
  EXPECT_EQ(edited.controls.front().label, "Edited");
}

// The shared name index answers as the lists it was made from, and a design
// whose lists changed since is looked up through the lists themselves.
TEST(EngineConstruction, DesignNameIndexAnswersAsTheLists) {
  auto design = Engine::design_from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt);
  ASSERT_TRUE(design) << design.error();
  EngineDesign& d = *design;
  ASSERT_NE(d.names, nullptr);
  ASSERT_FALSE(d.views.empty());
  ASSERT_FALSE(d.unused_controls.empty());
  std::vector<std::string_view> asked = {"", "no_such_control", "voices", "a_f_cutoff"};
  for (const Control& control : d.controls) asked.push_back(control.name);
  for (const SwitchedOffControl& view : d.views) asked.push_back(view.control);
  for (const std::string_view name : asked) {
    EXPECT_EQ(design_control(d, name), find_control(d.controls, name)) << name;
    EXPECT_EQ(design_switches_off(d, name),
              std::ranges::any_of(d.views, [&](const SwitchedOffControl& v) { return v.control == name; }))
        << name;
    EXPECT_EQ(design_leaves_unused(d, name), std::ranges::find(d.unused_controls, name) != d.unused_controls.end())
        << name;
  }
  std::vector<std::string> ids = {"", "MODEL_NO_SUCH_STAGE", "MODEL_NORB44_CONSOLE"};
  for (const DesignComponent& component : d.components) ids.push_back(component.id);
  for (const std::string& id : ids) {
    EXPECT_EQ(has_model_component(d, id),
              std::ranges::any_of(d.components, [&](const DesignComponent& c) { return c.id == id; }))
        << id;
  }
  EXPECT_TRUE(has_model_component(d, "MODEL_NORB44_CONSOLE"));
  d.components.push_back(DesignComponent{});
  d.components.back().id = "MODEL_ADDED_AFTER_INDEXING";
  EXPECT_TRUE(has_model_component(d, "MODEL_ADDED_AFTER_INDEXING"));
  d.controls.push_back(Control::make("modelled", "added_after_indexing", "Added", 0.0, 1.0, 0.5, "", "help"));
  d.views.push_back(SwitchedOffControl{"added_after_indexing", "sound"});
  d.unused_controls.push_back("added_after_indexing");
  ASSERT_NE(design_control(d, "added_after_indexing"), nullptr);
  EXPECT_EQ(design_control(d, "added_after_indexing")->default_value, 0.5);
  EXPECT_TRUE(design_switches_off(d, "added_after_indexing"));
  EXPECT_TRUE(design_leaves_unused(d, "added_after_indexing"));
  EXPECT_FALSE(control_in_use(d, "added_after_indexing"));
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
