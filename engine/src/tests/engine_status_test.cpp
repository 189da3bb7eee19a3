/*
 * Compares the engine's status text with exact expected reports for each kind of design, then
 * holds sequencer_step to the step that the same text states. The tests put step counters, tempos
 * and flags straight into the model state through EngineTestAccess, so wrapped, negative and
 * non-finite values can be reached without rendering. In the second half parsed_step reads the
 * text back and expect_step_matches compares the two answers, so a change to how either one
 * derives the step has to be made in both. Whole reports are matched as strings, with their keys
 * in alphabetical order.
 */
#include "engine/src/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/src/models/kits/console/console.h"
#include "engine/src/models/kits/song/song.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// With no pattern the report has no step, tempo or length member at all, so a reader has to allow
// for their absence.
TEST(EngineStatus, NoPatternSaysNotRunning) {
  EXPECT_EQ(Engine(test::design_with({})).status_json(), R"({"running":false})");
}

TEST(EngineStatus, ClickKitReport) {
  // The design also has the strap feature; the report shows that the Click's blocks decide before
  // it.
  Engine engine(test::design_with({"strap"}, test::click_blocks()));  // the Click test comes first
  EXPECT_EQ(engine.status_json(),
            R"({"beats":0.0,"design":"the Click's four lanes on the master clock","lanes":false,)"
            R"("length":16,"running":false,"step":null,"tempo":120.0,)"
            R"("tempoIs":"120, the engine's own: nothing states a tempo"})");
  auto& kit = EngineTestAccess::click_kit(engine);
  // The kit's flag shows up as "lanes", while "running" stays false because the clock was never
  // started.
  kit.running = true;
  kit.clock.last_step = 35;
  const std::string report = engine.status_json();
  EXPECT_NE(report.find(R"("lanes":true)"), std::string::npos);
  EXPECT_NE(report.find(R"("running":false)"), std::string::npos);
  // The counter runs on and the report wraps it to the 16 steps: 35 - 2 * 16 = 3. The comma in the
  // search text keeps a raw 35 from matching.
  EXPECT_NE(report.find(R"("step":3,)"), std::string::npos);
}

TEST(EngineStatus, SongStepIsNonNegativeAndShownWhileStopped) {
  Engine engine(test::design_with(
      {}, {test::block("pattern-and-song-modes"), test::block("sequence-memory"),
           test::block("key-assign")}));
  // The remainder of -1 by 11 is -1 in C++, so the report has to bring it into range: -1 + 11 =
  // 10. The song is not started, yet the step is shown.
  EngineTestAccess::state<SongModel>(engine).player.last_step = -1;
  const std::string report = engine.status_json();
  EXPECT_NE(report.find(R"("step":10,)"), std::string::npos) << report;
  EXPECT_NE(report.find(R"("length":11)"), std::string::npos);
}

// Nothing stored against a length of 0 already counts as full. The raw strings need the x
// delimiter because the design text contains a closing bracket followed by a quote, which would
// end a plain raw string early.
TEST(EngineStatus, StrapReportsItsOwnSequencer) {
  // A Strap without controls: every control reads 0, nothing is stored.
  EXPECT_EQ(Engine(test::design_with({"strap"})).status_json(),
            R"x({"design":"the Strap's own sequencer, clocked by its LFO/CLK rate (tempo is steps )x"
            R"x(a second here)","length":0,"running":false,"sequencer":{"full":true,"length":0,)x"
            R"x("load":false,"max":0.0,"nothingToPlay":null,"runOn":false,"running":false,)x"
            R"x("step":null,"stored":0},"step":null,"tempo":0.0})x");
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
  // Starting the clock is what puts the patch up; before it there are no voices, and front() on an
  // empty list would be undefined.
  engine.restart_clock(48000);
  EngineTestAccess::modular(engine).voices.front().sequencer_step = 5;
  const std::string report = engine.status_json();
  EXPECT_NE(report.find(R"("patchUp":true)"), std::string::npos);
  EXPECT_NE(report.find(R"("step":5,)"), std::string::npos);
}

TEST(EngineStatus, PatternReport) {
  Engine engine(test::design_with({"sequencer"}));
  // The pattern exists only after a start, and the reference below points into it.
  ASSERT_TRUE(engine.start_sequencer(48000));
  auto& pattern = *EngineTestAccess::pattern(engine);
  pattern.steps = {StoredStep{60.0}, StoredStep{62.0, true, false, 0.5}, StoredStep{64.0}};
  // The step is reported as it is, while the current note is looked up with it wrapped: 7 % 3 = 1,
  // the accented 62. The length stays at 1 although three steps were put in, so it is not counted
  // from the list.
  pattern.step = 7;
  // A step lasts a quarter of a beat: 60 / 60 / 4 = 0.25 seconds.
  pattern.tempo = 60.0;
  EXPECT_EQ(engine.status_json(),
            R"({"beats":0.0,"current":{"accent":true,"note":62.0,"slide":false,"value":0.5},)"
            R"("length":1,"running":true,"step":7,"stepSeconds":0.25,"tempo":60.0})");
  // A tempo that is zero, negative, NaN or infinite is timed as 120, which gives 60 / 120 / 4 =
  // 0.125 seconds.
  for (double tempo : {0.0, -3.0, test::kNaN, std::numeric_limits<double>::infinity(), 120.0}) {
    pattern.tempo = tempo;
    EXPECT_NE(engine.status_json().find(R"("stepSeconds":0.125)"), std::string::npos) << tempo;
  }
  // With no steps there is nothing to wrap the index by, so the current step has to be null.
  pattern.steps.clear();
  EXPECT_NE(engine.status_json().find(R"("current":null)"), std::string::npos);
  // JSON has no way to write NaN, so the beat count becomes null.
  EngineTestAccess::clock(engine).beat = test::kNaN;
  EXPECT_NE(engine.status_json().find(R"("beats":null)"), std::string::npos);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The "step" member of a status text as the audio object used to read it:
// an integer that fits in 64 signed bits, else none.
std::optional<std::int64_t> parsed_step(const std::string& text) {
  // The last argument turns exceptions off: broken text gives a discarded value, which is not an
  // object and so ends as none.
  const nlohmann::json status = nlohmann::json::parse(text, nullptr, false);
  if (!status.is_object()) return std::nullopt;
  const auto step = status.find("step");
  if (step == status.end() || !step->is_number_integer()) return std::nullopt;
  // is_number_integer is also true for unsigned values, and reading one above INT64_MAX as signed
  // would turn it negative, so those answer none.
  if (step->is_number_unsigned() &&
      step->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return step->get<std::int64_t>();
}

void expect_step_matches(Engine& engine, const std::string& what) {
  EXPECT_EQ(engine.sequencer_step(), parsed_step(engine.status_json())) << what;
}

TEST(EngineSequencerStep, AnswersWhatTheStatusSaysForEveryDesign) {
  // Kits with sequencers of their own, stopped, started and moved on.
  const std::vector<std::pair<std::string, std::vector<ModelBlock>>> kits = {
      {"click", test::click_blocks()},
      {"console", {test::block("", "Voice Cards"), test::block("", "Keypad Display")}},
  };
  for (const auto& [name, blocks] : kits) {
    Engine engine(test::design_with({}, blocks));
    expect_step_matches(engine, name + " stopped");
    ASSERT_TRUE(engine.start_sequencer(48000)) << name;
    expect_step_matches(engine, name + " started");
    if (name == "click") {
      // The counter is moved past the end of the lanes, so both answers have to wrap it in the
      // same way.
      EngineTestAccess::state<ClickModel>(engine).clock.last_step = 35;
    } else {
      EngineTestAccess::state<ConsoleModel>(engine).clock.last_step = 35;
    }
    expect_step_matches(engine, name + " moved on");
    engine.stop_sequencer();
    expect_step_matches(engine, name + " stopped again");
  }

  Engine song(test::design_with({}, {test::block("pattern-and-song-modes"),
                                     test::block("sequence-memory"), test::block("key-assign")}));
  expect_step_matches(song, "song");
  // These steps lie below, inside and above the song's 11 steps: -25 wraps to 8 and 13 to 2.
  for (const std::int64_t step : {-25, 0, 13}) {
    EngineTestAccess::state<SongModel>(song).player.last_step = step;
    expect_step_matches(song, "song at " + std::to_string(step));
  }

  EngineDesign modular_design = test::design_with({});
  modular_design.modules = DesignModules{};
  modular_design.modules->kind = "modular";
  modular_design.modules->modules.push_back(DesignModule{"vco", "oscillator", {}, {}});
  Engine modular(std::move(modular_design));
  // There is no voice to ask before the start, so the step has to be none rather than a read of an
  // empty list.
  expect_step_matches(modular, "modular without voices");
  ASSERT_TRUE(modular.start_sequencer(48000));
  expect_step_matches(modular, "modular patch up, no step");
  // 5 is an ordinary step; INT64_MAX + 1 is the first value that no longer fits, where both
  // answers have to be none.
  for (const std::uint64_t step : {std::uint64_t{5}, std::uint64_t{INT64_MAX} + 1}) {
    EngineTestAccess::modular(modular).voices.front().sequencer_step = step;
    expect_step_matches(modular, "modular at " + std::to_string(step));
  }

  // The generic pattern, on a generic design and on a model that plays it
  // through its "sequencer" feature.
  for (const auto& features : {std::vector<std::string_view>{"sequencer"},
                              std::vector<std::string_view>{"sequencer", "norb44"}}) {
    EngineDesign design = test::design_with({}, {}, {{"steps_per_measure", 1, 64, 4}});
    // Added one by one because design_with takes an initializer list, which cannot be made from a
    // vector.
    for (const auto feature : features) design.features.push_back(test::feature_on(feature));
    for (double note : {60.0, 62.0, 64.0, 65.0}) design.document.sequence.push_back({note});
    Engine engine(std::move(design));
    expect_step_matches(engine, "pattern stopped");
    ASSERT_TRUE(engine.start_sequencer(48000));
    // At 48000 Hz and a tempo of 120 a beat is 24000 samples, so 30000 samples are 1.25 beats and
    // take the pattern past its first step.
    engine.render(30000);
    expect_step_matches(engine, "pattern playing");
    EngineTestAccess::pattern(engine)->step = std::uint64_t{INT64_MAX} + 7;
    expect_step_matches(engine, "pattern step beyond 64 signed bits");
  }

  // Reports without a step of their own.
  for (const auto feature : {"strap", "station", "twin", "operator"}) {
    // The start below may be refused, as it is for a Strap whose RUN key is off, so its result is
    // dropped; the two answers have to agree either way.
    Engine engine(test::design_with({feature, "sequencer"}));
    expect_step_matches(engine, feature);
    (void)engine.start_sequencer(48000);
    expect_step_matches(engine, std::string(feature) + " started");
  }
}

}  // namespace
}  // namespace engine
