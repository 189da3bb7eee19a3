#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

std::string result_of(Engine& engine, std::string_view text) {
  const auto answer = engine.run_command_json(text);
  EXPECT_TRUE(answer.has_value()) << text;
  return answer ? *answer : std::string();
}

// What the audio object sends: a participant of its own, "host".
std::string host_command(std::string_view type, std::string_view payload) {
  return R"({"type":")" + std::string(type) + R"(","payload":)" + std::string(payload) +
         R"(,"participant":{"kind":"User","id":"host"}})";
}

TEST(EngineCommands, AnAnswerlessCommandAppliesAlikeAndTheCountOutlivesAFoldedHistory) {
  Engine engine(test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}}));
  engine.run_command(host_command("panel.set", R"({"key":"cutoff","value":0.2})"));
  EXPECT_EQ(engine.design().document.controls.at("cutoff"), 0.2);
  engine.run_command("not a command");  // dropped, as the answer would be
  EXPECT_EQ(engine.design().document.journal_length, 1u);

  // Modular voices rebind when the count moves, so it must keep counting
  // where the history is folded into one snapshot.
  for (std::uint64_t i = 1; i <= kDocumentHistoryLimit; ++i) {
    engine.run_command(host_command(i % 2 != 0 ? "note.on" : "note.off", R"({"note":60})"));
  }
  EXPECT_LT(engine.document_store().vrel_store().history().size(), kDocumentHistoryLimit);
  EXPECT_EQ(engine.design().document.journal_length, kDocumentHistoryLimit + 1);
}

TEST(EngineCommands, NotesAndPanelValuesReachTheDesignsDocument) {
  Engine engine(test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}, {"tempo", 40, 240, 120}}));
  const std::string_view commands[][2] = {
      {"note.on", R"({"note":60,"velocity":0.75})"},
      {"panel.set", R"({"key":"cutoff","value":0.2})"},
      {"note.on", R"({"note":7})"},
      {"panel.set", R"({"key":"tempo","value":500})"},
      {"note.off", R"({"note":60})"},
      {"patch.connect", R"({"from":"norb44:out","to":"norb44:gate"})"},
      {"sequence.set", R"({"steps":[{"note":48,"slide":true},[50,true]]})"},
  };
  std::string last;
  for (const auto& [type, payload] : commands) {
    last = result_of(engine, host_command(type, payload));
    EXPECT_TRUE(last.starts_with(R"({"result":"applied")")) << last;
  }
  const std::string state =
      R"({"controls":{"cutoff":0.2,"tempo":240.0},"patches":[["norb44:out","norb44:gate"]],)"
      R"("held":{"7":1.0},"sequence":[{"note":48.0,"accent":false,"slide":true,"value":1.0},)"
      R"({"note":50.0,"accent":true,"slide":false,"value":1.0}],"vintage":null,"changes":7})";
  EXPECT_TRUE(last.ends_with(R"(,"state":)" + state + "}")) << last;
  EXPECT_EQ(document_state_json(engine.design().document), state);
  EXPECT_EQ(engine.design().document.journal_length, 7u);
  EXPECT_EQ(engine.document_store().vrel_store().stacks().undo.size(), 4u);

  // A refusal leaves the design's document alone.
  const std::string refused = result_of(engine, host_command("panel.set", R"({"key":"nope"})"));
  EXPECT_EQ(refused, R"({"result":"rejected","reason":"the engine publishes no control nope for )"
                     R"(this circuit","state":)" + state + "}");
  EXPECT_EQ(document_state_json(engine.design().document), state);
}

TEST(EngineCommands, AHandBuiltDesignsDocumentIsWhereCommandsStart) {
  EngineDesign design = test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}});
  test::store(design, {{"cutoff", 0.25}});
  design.document.sequence.push_back(StoredStep{60.0});
  Engine engine(design);
  const std::string answer =
      result_of(engine, host_command("panel.set", R"({"key":"cutoff","value":0.9})"));
  EXPECT_NE(answer.find(R"("previous":0.25)"), std::string::npos) << answer;
  EXPECT_EQ(engine.design().document.sequence, design.document.sequence);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(DesignDocumentStore, HoldsOnlyTheControlsTheDesignKeptInUse) {
  EngineDesign design = test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}, {"tempo", 40, 240, 120}});
  design.unused_controls = {"tempo"};
  const DocumentStore store = design_document_store(design);
  EXPECT_NE(store.find_control("cutoff"), nullptr);
  EXPECT_EQ(store.find_control("tempo"), nullptr);
}

TEST(DesignDocumentStore, AnMs20PatchGetsTheJacksItsModulesDraw) {
  for (const std::string_view type : {"ms20-vco", "plate-vco"}) {
    EngineDesign design = test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}});
    DesignModules modules;
    DesignModule vco;
    vco.type = std::string(type);
    vco.jacks = {DesignJack{.key = "vco_out", .port = "", .dir = "out", .cv_of = std::nullopt}};
    modules.modules = {vco};
    design.modules = modules;
    const DocumentStore store = design_document_store(design);
    EXPECT_EQ(store.has_jacks(), type.starts_with("ms20-")) << type;
    EXPECT_NE(store.find_control("cutoff"), nullptr);
  }
}

}  // namespace
}  // namespace engine
