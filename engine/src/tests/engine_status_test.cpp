#include "engine/src/engine.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<ModelBlock> click_blocks() {
  return {test::block("", "Analog Voice Generator"), test::block("", "Digital Voice Generator")};
}

TEST(EngineStatus, NoPatternSaysNotRunning) {
  EXPECT_EQ(Engine(test::design_with({})).status_json(), R"({"running":false})");
}

TEST(EngineStatus, ClickKitReport) {
  Engine engine(test::design_with({"strap"}, click_blocks()));  // the Click test comes first
  EXPECT_EQ(engine.status_json(),
            R"({"beats":0.0,"design":"the Click's four lanes on the master clock","lanes":false,)"
            R"("length":16,"running":false,"step":null,"tempo":120.0,)"
            R"("tempoIs":"120, the engine's own: nothing states a tempo"})");
  auto& kit = EngineTestAccess::click_kit(engine);
  kit.running = true;
  kit.last_step = 35;
  const std::string report = engine.status_json();
  EXPECT_NE(report.find(R"("lanes":true)"), std::string::npos);
  EXPECT_NE(report.find(R"("running":false)"), std::string::npos);
  EXPECT_NE(report.find(R"("step":3,)"), std::string::npos);
}

TEST(EngineStatus, SongStepIsNonNegativeAndShownWhileStopped) {
  Engine engine(test::design_with(
      {}, {test::block("pattern-and-song-modes"), test::block("sequence-memory"),
           test::block("key-assign")}));
  auto& kit = EngineTestAccess::song_kit(engine);
  kit.last_step = -1;
  const std::string report = engine.status_json();
  EXPECT_NE(report.find(R"("step":10,)"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("length":11)"), std::string::npos);
}

TEST(EngineStatus, StrapWithoutSequencerMembers) {
  EXPECT_EQ(Engine(test::design_with({"strap"})).status_json(),
            R"x({"design":"the Strap's own sequencer, clocked by its LFO/CLK rate (tempo is steps )x"
            R"x(a second here)","length":null,"running":null,"sequencer":null,"step":null,)x"
            R"x("tempo":null})x");
}

TEST(EngineStatus, ModularReport) {
  EngineDesign design = test::design_with({});
  design.modules = DesignModules{};
  design.modules->kind = "modular";
  design.modules->modules.push_back(DesignModule{"vco", "oscillator", {}, {}});
  Engine engine(std::move(design));
  EXPECT_EQ(engine.status_json(),
            R"({"beats":0.0,"design":"the design's own sequencer module","length":8,)"
            R"("patchUp":false,"running":false,"step":null,"tempo":120.0})");
  engine.restart_clock(48000);
  EngineTestAccess::modular_voices(engine).front().sequencer_step = 5;
  const std::string report = engine.status_json();
  EXPECT_NE(report.find(R"("patchUp":true)"), std::string::npos);
  EXPECT_NE(report.find(R"("step":5,)"), std::string::npos);
}

TEST(EngineStatus, PatternReport) {
  Engine engine(test::design_with({"sequencer"}));
  ASSERT_TRUE(engine.start_sequencer(48000));
  auto& pattern = *EngineTestAccess::pattern(engine);
  pattern.steps = {StoredStep{60.0}, StoredStep{62.0, true, false, 0.5}, StoredStep{64.0}};
  pattern.step = 7;
  pattern.tempo = 60.0;
  EXPECT_EQ(engine.status_json(),
            R"({"beats":0.0,"current":{"accent":true,"note":62.0,"slide":false,"value":0.5},)"
            R"("length":1,"running":true,"step":7,"stepSeconds":0.25,"tempo":60.0})");
  for (double tempo : {0.0, -3.0, kNaN, std::numeric_limits<double>::infinity(), 120.0}) {
    pattern.tempo = tempo;
    EXPECT_NE(engine.status_json().find(R"("stepSeconds":0.125)"), std::string::npos) << tempo;
  }
  pattern.steps.clear();
  EXPECT_NE(engine.status_json().find(R"("current":null)"), std::string::npos);
  EngineTestAccess::clock(engine).beat = kNaN;
  EXPECT_NE(engine.status_json().find(R"("beats":null)"), std::string::npos);
}

}  // namespace
}  // namespace engine
