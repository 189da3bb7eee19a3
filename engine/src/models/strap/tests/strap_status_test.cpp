// The Strap's status object: its members in byte order of their keys, the
// keys, kept and held lists, and the two sentences that say why nothing
// plays.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/src/models/strap/strap.h"
#include "engine/src/models/strap/tests/strap_rig.h"
#include "engine/src/models/strap/tests/strap_test_design.h"

namespace engine {
namespace {

// Compared word for word with the status, so a change to the wording there has to be made here
// too.
const std::string kStrapStatusArpSentence =
    "the arpeggio is on and no key is held (and HOLD keeps none): there is nothing to play";
const std::string kStrapStatusRunSentence =
    "RUN is on and no step is stored: there is no sequence to play";

TEST(StrapStatus, BeforeAnyNote) {
  const nlohmann::json status = strap_sequencer_status(StrapState{}, test::strap_design());
  // Comparing the text pins what a comparison of JSON values would let through: the order of the
  // members, and whole floats written as 5.0 and 100.0 while counts stay 0. Members without a
  // value are present as null, not left out.
  EXPECT_EQ(common::to_json_text(status),
            R"({"arpeggio":{"last":null,"mode":"OFF","nothingToPlay":null,"on":false},)"
            R"("clockHz":5.0,"gateOpen":false,"held":[],"hold":false,"kept":[],"keys":[],)"
            R"("note":null,"sequencer":{"full":false,"length":0,"load":false,"max":100.0,)"
            R"("nothingToPlay":null,"runOn":false,"running":false,"step":null,"stored":0},)"
            R"("soundingHz":null})");
}

TEST(StrapStatus, TheArpeggioSentence) {
  const EngineDesign design = test::strap_design({{"arp_mode", 3.0}});
  StrapState state;
  const nlohmann::json none = strap_sequencer_status(state, design);
  EXPECT_EQ(none["arpeggio"]["mode"], "U&D");
  EXPECT_EQ(none["arpeggio"]["on"], true);
  EXPECT_EQ(none["arpeggio"]["nothingToPlay"], kStrapStatusArpSentence);
  // The status is worked out from the state and design passed in, so the lists can be set
  // directly, with no engine or voice. One pressed key is enough to withdraw the sentence.
  state.keys = {60.0};
  EXPECT_TRUE(strap_sequencer_status(state, design)["arpeggio"]["nothingToPlay"].is_null());
  // A kept note is held too.
  state.keys.clear();
  state.kept = {60.0};
  EXPECT_TRUE(strap_sequencer_status(state, design)["arpeggio"]["nothingToPlay"].is_null());
}

TEST(StrapStatus, TheSequencerSentence) {
  struct Case {
    const char* what;
    double run;
    bool sentence;
  };
  // No step is stored in either case, so the RUN switch alone decides whether the sentence
  // appears.
  for (const Case& c : {Case{"RUN on", 1.0, true}, Case{"RUN off", 0.0, false}}) {
    SCOPED_TRACE(c.what);
    const nlohmann::json status =
        strap_sequencer_status(StrapState{}, test::strap_design({{"seq_run", c.run}}));
    const nlohmann::json& sequencer = status["sequencer"];
    // `runOn` repeats the switch, while `running` also needs a step to play, so it is false even
    // with RUN on.
    EXPECT_EQ(sequencer["running"], false);
    EXPECT_EQ(sequencer["runOn"], c.sentence);
    EXPECT_EQ(sequencer["length"], 0);
    if (c.sentence) {
      EXPECT_EQ(sequencer["nothingToPlay"], kStrapStatusRunSentence);
    } else {
      EXPECT_TRUE(sequencer["nothingToPlay"].is_null());
    }
    // No key is held here either, but the arpeggio is off and so gives no reason of its own.
    EXPECT_TRUE(status["arpeggio"]["nothingToPlay"].is_null());
  }
}

TEST(StrapStatus, StoredLengthAndFull) {
  EngineDesign design = test::strap_design({{"seq_steps", 8.0}, {"seq_run", 1.0}});
  // Twelve steps are stored against a limit of 8. `stored` still reports 12, while the length that
  // plays is the smaller of the two.
  design.document.sequence.assign(12, StoredStep{});
  StrapState state;
  state.step_position = 3;
  const nlohmann::json sequencer = strap_sequencer_status(state, design)["sequencer"];
  EXPECT_EQ(sequencer["stored"], 12);
  EXPECT_EQ(sequencer["length"], 8);
  EXPECT_EQ(sequencer["full"], true);
  // Checked as text because the JSON library treats 8 and 8.0 as equal numbers.
  EXPECT_EQ(common::to_json_text(sequencer["max"]), "8.0");
  EXPECT_EQ(sequencer["running"], true);
  EXPECT_EQ(sequencer["step"], 3);
  EXPECT_EQ(strap_sequence_steps(design, {}).size(), 8U);
  // The override takes the place of the design's 8. A limit of 20 is more than is stored, so all
  // 12 steps come back and none are made up to fill the gap.
  EXPECT_EQ(strap_sequence_steps(design, {{"seq_steps", 20.0}}).size(), 12U);
}

TEST(StrapStatus, HeldIsTheKeptThenTheKeys) {
  test::StrapRig rig(test::strap_design({{"hold", 1.0}}));
  rig.render(16);
  for (const double note : {60.0, 64.0, 67.0}) rig.note_on(note);
  // With HOLD on, both releases append to `kept` in the order they happen. `held` is then {60, 64}
  // followed by the one key still down, 67, which the voice goes on playing.
  rig.note_off(60.0);
  rig.note_off(64.0);
  const nlohmann::json status = strap_sequencer_status(rig.state(), EngineTestAccess::design(rig.engine));
  EXPECT_EQ(status["keys"], nlohmann::json({67.0}));
  EXPECT_EQ(status["kept"], nlohmann::json({60.0, 64.0}));
  EXPECT_EQ(status["held"], nlohmann::json({60.0, 64.0, 67.0}));
  EXPECT_EQ(status["hold"], true);
  EXPECT_EQ(status["note"], 67.0);
  EXPECT_EQ(status["gateOpen"], true);
  // Note 67 lies two semitones below 69, the 440 Hz reference, which gives about 392 Hz.
  EXPECT_DOUBLE_EQ(status["soundingHz"].get<double>(), 440.0 * std::exp2(-2.0 / 12.0));
}

TEST(StrapStatus, TheEnginesReportCarriesTheSequencer) {
  EngineDesign design = test::strap_design({{"seq_run", 1.0}, {"lfo_rate", 30.0}});
  design.document.sequence.assign(2, StoredStep{});
  test::StrapRig rig(std::move(design));
  // At 30 Hz a clock cycle is 48,000 / 30 = 1,600 samples, so 1,700 samples end 100 into the
  // second cycle, at step index 1. No key is pressed: the sequence runs on RUN alone.
  rig.render(1700);
  const nlohmann::json report = nlohmann::json::parse(rig.engine.status_json());
  EXPECT_EQ(report["running"], true);
  EXPECT_EQ(report["length"], 2);
  EXPECT_EQ(report["step"], 1);
  EXPECT_EQ(report["tempo"], 30.0);
  EXPECT_EQ(report["sequencer"]["stored"], 2);
  EXPECT_EQ(rig.engine.sequencer_step(), 1);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The step setting arrives as an unchecked double. Converting NaN, an infinity or a negative
// number to an unsigned size is undefined in C++, so the value has to be brought into range before
// the conversion.
TEST(StrapStatus, TheSequenceLengthSaturates) {
  struct Case {
    const char* what;
    std::size_t stored;
    double steps;
    std::size_t length;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The setting is rounded, raised to at least 1 and capped at the stored count. The cap wins over
  // the floor, so nothing stored gives 0. The 2.5 row tells the rounding rules apart: half away
  // from zero gives 3, half to even would give 2.
  const Case cases[] = {
      {"nothing stored", 0, 8.0, 0},   {"fewer stored", 5, 8.0, 5},     {"rounded half away", 5, 2.5, 3},
      {"none is one", 5, 0.0, 1},      {"negative is one", 5, -3.0, 1}, {"NaN is one", 5, nan, 1},
      {"+inf is all", 5, inf, 5},      {"-inf is one", 5, -inf, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(strap_sequence_length(c.stored, c.steps), c.length);
  }
}

}  // namespace
}  // namespace engine
