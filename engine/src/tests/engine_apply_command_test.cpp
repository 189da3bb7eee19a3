// The command layer in front of the reducers: the Strap's step recording
// and its refusals, and the kits' redirect of the generic voice knobs.

#include "engine/src/engine_apply_command.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

using nlohmann::json;

constexpr std::string_view kFull16 =
    "the sequence holds 16 steps and has 16: the next step is refused (clear it with sequence.set, "
    "or lengthen seq_steps)";
constexpr std::string_view kFull1 =
    "the sequence holds 1 steps and has 1: the next step is refused (clear it with sequence.set, "
    "or lengthen seq_steps)";
constexpr std::string_view kFull3 =
    "the sequence holds 3 steps and has 3: the next step is refused (clear it with sequence.set, "
    "or lengthen seq_steps)";
constexpr std::string_view kFull100Manual =
    "the sequence holds 100 steps (\"100 steps max.\", the manual's figure, page 1) and has 100: the "
    "next step is refused (clear it with sequence.set, or lengthen seq_steps)";
constexpr std::string_view kRestRunOn =
    "REST stores nothing while RUN is on: the sequencer is playing, not loading (turn RUN off, LOAD "
    "on)";
constexpr std::string_view kTieRunOn =
    "TIE stores nothing while RUN is on: the sequencer is playing, not loading (turn RUN off, LOAD "
    "on)";
constexpr std::string_view kTieLoadOff =
    "TIE stores nothing while LOAD is off: the sequencer stores steps only in LOAD (turn LOAD on)";
constexpr std::string_view kRestLoadOff =
    "REST stores nothing while LOAD is off: the sequencer stores steps only in LOAD (turn LOAD on)";
constexpr std::string_view kTieEmpty = "TIE holds the step before it and no step is stored yet";
constexpr std::string_view kTieOnRest =
    "TIE holds the step before it and that step is a rest, so there is no note to hold";

StoredStep note_step(double note) { return StoredStep{note, false, false, 1.0}; }
StoredStep rest_step(double note) { return StoredStep{note, false, false, 0.0}; }
StoredStep tie_step(double note) { return StoredStep{note, false, true, 1.0}; }

std::vector<StoredStep> notes(std::size_t count) {
  std::vector<StoredStep> steps;
  for (std::size_t i = 0; i < count; ++i) steps.push_back(note_step(40.0 + static_cast<double>(i)));
  return steps;
}

CommandRequest request_of(std::string_view text) {
  auto request = command_request_from_text(text);
  EXPECT_TRUE(request.has_value()) << text;
  return request.value_or(CommandRequest{});
}

std::string note_on(int note) {
  return R"({"type":"note.on","payload":{"note":)" + std::to_string(note) + "}}";
}
std::string key_set(std::string_view key, double value) {
  return R"({"type":"panel.set","payload":{"key":")" + std::string(key) + R"(","value":)" +
         std::to_string(value) + "}}";
}

// A Strap design and its store, started from stored values and steps.
struct StrapBench {
  StrapBench(std::initializer_list<std::pair<std::string, double>> values,
             std::vector<StoredStep> steps, bool manual_range = false)
      : design(test::strap_sequencer_design(manual_range)) {
    test::store(design, values);
    design.document.sequence = std::move(steps);
    store = design_document_store(design);
  }

  CommandOutcome run(std::string_view text) { return engine_apply_command(design, store, request_of(text)); }
  const auto& history() { return store.vrel_store().history(); }
  // The design's document follows the store's; it counts the applied
  // commands besides.
  bool documents_agree() {
    InstrumentDocument stored = store.document();
    stored.journal_length = store.next_seq();
    return stored == design.document;
  }

  EngineDesign design;
  DocumentStore store = DocumentStore::create({});
};

TEST(StrapCommands, RefusalsRecordingsAndPassesFollowThePanel) {
  const std::pair<std::string, double> load{"seq_load", 1.0};
  const std::pair<std::string, double> run{"seq_run", 1.0};
  struct Case {
    std::string_view what;
    std::initializer_list<std::pair<std::string, double>> values;
    std::vector<StoredStep> steps;
    std::string request;
    std::optional<std::string_view> refusal;  // none: applied
    std::vector<StoredStep> after;
    bool manual_range = false;
    bool by_reducer = false;  // the refusal is the store's, not the Strap's
  };
  const Case cases[] = {
      {"a note in LOAD is stored", {load}, {}, note_on(60), {}, {note_step(60)}},
      {"a note on a full sequence", {load, {"seq_steps", 16}}, notes(16), note_on(60), kFull16, notes(16)},
      {"the manual's limit is named", {load, {"seq_steps", 100}}, notes(100), note_on(60),
       kFull100Manual, notes(100), true},
      {"the manual's flag alone names nothing", {load, {"seq_steps", 16}}, notes(16), note_on(60),
       kFull16, notes(16), true},
      {"0.2 steps is a limit of 1", {load, {"seq_steps", 0.2}}, notes(1), note_on(60), kFull1, notes(1)},
      {"the limit of 1 takes one step", {load, {"seq_steps", 0.2}}, {}, note_on(60), {}, {note_step(60)}},
      {"2.5 steps round to 3", {load, {"seq_steps", 2.5}}, notes(3), key_set("seq_rest", 1), kFull3, notes(3)},
      {"2.5 steps take a third", {load, {"seq_steps", 2.5}}, notes(2), note_on(70), {},
       {note_step(40), note_step(41), note_step(70)}},
      {"a note while RUN plays is only played", {load, run}, notes(1), note_on(60), {}, notes(1)},
      {"a note with LOAD off is only played", {}, {}, note_on(60), {}, {}},
      {"a full sequence with LOAD off takes notes", {{"seq_steps", 1}}, notes(1), note_on(60), {}, notes(1)},
      {"a note without a number", {load}, {}, R"({"type":"note.on","payload":{"velocity":1}})",
       R"(ReducerRefused { type_: CommandType("note.on"), reason: "the payload carries no finite number note" })",
       {}, false, true},
      {"REST with RUN on", {load, run}, {}, key_set("seq_rest", 1), kRestRunOn, {}},
      {"TIE with RUN on", {run}, notes(1), key_set("seq_tie", 0.5), kTieRunOn, notes(1)},
      {"TIE with LOAD off", {}, notes(1), key_set("seq_tie", 1), kTieLoadOff, notes(1)},
      {"REST with LOAD off", {}, {}, key_set("seq_rest", 1), kRestLoadOff, {}},
      {"TIE on an empty sequence", {load}, {}, key_set("seq_tie", 1), kTieEmpty, {}},
      {"TIE after a rest", {load}, {rest_step(50)}, key_set("seq_tie", 1), kTieOnRest, {rest_step(50)}},
      {"TIE on a full sequence", {load, {"seq_steps", 1}}, notes(1), key_set("seq_tie", 1), kFull1, notes(1)},
      {"REST on an empty sequence rests at 69", {load}, {}, key_set("seq_rest", 1), {}, {rest_step(69)}},
      {"REST holds the last note", {load}, {note_step(52)}, key_set("seq_rest", 1), {},
       {note_step(52), rest_step(52)}},
      {"TIE holds the last note", {load}, {note_step(52)}, key_set("seq_tie", 1), {},
       {note_step(52), tie_step(52)}},
      {"a key let go stores nothing", {load, {"seq_rest", 1}}, {}, key_set("seq_rest", 0), {}, {}},
      {"a value below half is no press", {load}, {}, key_set("seq_rest", 0.4), {}, {}},
      {"a value that is no number is no press", {load}, {},
       R"({"type":"panel.set","payload":{"key":"seq_tie","value":"1"}})", "panel.set needs a finite value", {}, false, true},
      {"a repeat by its previous", {load}, {}, R"({"type":"panel.set","payload":{"key":"seq_rest","value":1,"previous":1}})",
       {}, {}},
      {"a TIE repeat by its previous", {load}, notes(1),
       R"({"type":"panel.set","payload":{"key":"seq_tie","value":1,"previous":0.5}})", {}, notes(1)},
      {"a previous that is no number is up", {load}, notes(1),
       R"({"type":"panel.set","payload":{"key":"seq_tie","value":1,"previous":"down"}})", {},
       {note_step(40), tie_step(40)}},
      {"a held key is a repeat, even on a full sequence", {load, {"seq_rest", 1}, {"seq_steps", 1}}, notes(1),
       key_set("seq_rest", 1), {}, notes(1)},
      {"a held key with RUN on is a repeat", {run, {"seq_tie", 1}}, {}, key_set("seq_tie", 1), {}, {}},
      {"other controls pass", {load, run}, notes(16), key_set("vcf_cut", 0.7), {}, notes(16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrapBench bench(c.values, c.steps, c.manual_range);
    const std::size_t entries = bench.history().size();
    const CommandOutcome outcome = bench.run(c.request);
    if (c.refusal) {
      EXPECT_EQ(outcome.result, OutcomeResult::Rejected);
      EXPECT_EQ(outcome.reason, *c.refusal);
      EXPECT_EQ(outcome.state, bench.design.document);
      // Only the store counts the requests it was handed.
      EXPECT_EQ(bench.store.command_count(), c.by_reducer ? 1u : 0u);
    } else {
      EXPECT_EQ(outcome.result, OutcomeResult::Applied) << outcome.reason;
    }
    EXPECT_EQ(bench.design.document.sequence, c.after);
    EXPECT_TRUE(bench.documents_agree());
    const std::size_t recorded = c.after.size() != c.steps.size() ? 1 : 0;
    EXPECT_EQ(bench.history().size(), entries + (c.refusal ? 0 : 1 + recorded));
    if (outcome.result == OutcomeResult::Applied) {
      EXPECT_EQ(outcome.state.sequence, c.after) << "the outcome shows the stored step";
      EXPECT_EQ(outcome.sealed->entry.payload, bench.history()[entries].entry.payload)
          << "the outcome carries the command's own entry";
    }
  }
}

TEST(StrapCommands, TheRecordedStepGoesUnderItsSendersNameAndCause) {
  struct Case {
    std::string_view participant;  // JSON, or empty for none
    vrel::Participant first;
    vrel::Participant recorder;
  };
  const Case cases[] = {
      {R"({"kind":"Ai","id":"agent-7"})", {vrel::ParticipantKind::Ai, "agent-7"}, {vrel::ParticipantKind::Ai, "agent-7"}},
      {R"({"kind":"User","id":"pad"})", {vrel::ParticipantKind::User, "pad"}, {vrel::ParticipantKind::User, "pad"}},
      {"", {vrel::ParticipantKind::User, "hand"}, {vrel::ParticipantKind::User, "strap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.participant);
    StrapBench bench({{"seq_load", 1.0}}, {note_step(48)});
    std::string text = R"({"type":"panel.set","payload":{"key":"seq_tie","value":1})";
    text += c.participant.empty() ? "}" : std::string(R"(,"participant":)") + std::string(c.participant) + "}";
    const CommandOutcome outcome = bench.run(text);
    ASSERT_EQ(outcome.result, OutcomeResult::Applied) << outcome.reason;
    const auto& history = bench.history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].entry.participant, c.first);
    const vrel::JournalEntry& recording = history[1].entry;
    EXPECT_EQ(recording.type_, "sequence.set");
    EXPECT_EQ(recording.participant, c.recorder);
    EXPECT_EQ(recording.caused_by, history[0].entry.id.to_string());
    EXPECT_EQ(recording.payload.at("steps"), steps_to_json({note_step(48), tie_step(48)}));
    EXPECT_EQ(recording.payload.at("previous"), steps_to_json({note_step(48)}));
  }
}

// ---- the kits ----------------------------------------------------------------

std::vector<ModelBlock> dust_blocks() {
  return {test::block("mem", "Sound Memory"), test::block("dac", "Level DAC"),
          test::block("dmx", "Demux")};
}
std::vector<ModelBlock> console_blocks() {
  return {test::block("cards", "Voice Cards"), test::block("keys", "Keypad Display")};
}

const std::initializer_list<test::ControlSpec> kKitControls = {
    {"scan", 1, 26, 15},        {"voice", 1, 12, 2},        {"voice_level", 0, 1, 0.5},
    {"kick_level", 0, 1, 0.8},  {"snar2_level", 0, 1, 0.6}, {"snare_level", 0, 1, 0.3},
    {"bass_level", 0, 1, 0.7},
};

TEST(KitCommands, TheGenericKnobLandsOnTheSelectedVoiceByEitherEntry) {
  struct Case {
    std::string_view what;
    std::vector<ModelBlock> blocks;
    std::initializer_list<std::pair<std::string, double>> values;
    std::string_view stored_under;
  };
  const Case cases[] = {
      {"the Dust's default scan picks snar2", dust_blocks(), {}, "snar2_level"},
      {"the Dust's scan 1 picks the kick", dust_blocks(), {{"scan", 1.0}}, "kick_level"},
      {"the Console's default voice is the snare", console_blocks(), {}, "snare_level"},
      {"the Console's voice 1 is the bass", console_blocks(), {{"voice", 1.0}}, "bass_level"},
      {"both kits' blocks: the Dust's table", [] {
         std::vector<ModelBlock> blocks = dust_blocks();
         for (ModelBlock& b : console_blocks()) blocks.push_back(std::move(b));
         return blocks;
       }(), {{"voice", 1.0}}, "snar2_level"},
      {"no kit: the knob itself", {}, {}, "voice_level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::design_with({}, c.blocks, kKitControls);
    test::store(design, c.values);
    Engine typed(design);
    Engine by_json(design);
    Engine by_slot(design);
    EXPECT_EQ(typed.apply_command(PanelSet{"voice_level", 0.25}, kHostParticipant), CommandAnswer::Applied);
    ASSERT_TRUE(by_json.run_command_json(command_request_json(PanelSet{"voice_level", 0.25}, kHostParticipant).dump()));
    by_slot.set_value(by_slot.bind_value("voice_level"), 0.25, kHostParticipant);
    for (const Engine* engine : {&typed, &by_json, &by_slot}) {
      const auto& controls = engine->design().document.controls;
      EXPECT_EQ(controls.find(c.stored_under) != controls.end() ? controls.at(std::string(c.stored_under)) : -1.0, 0.25);
      EXPECT_EQ(controls.contains("voice_level"), c.stored_under == "voice_level");
    }
    EXPECT_EQ(typed.design().document, by_json.design().document);
    EXPECT_EQ(typed.document_store().vrel_store().history(), by_json.document_store().vrel_store().history());
    EXPECT_EQ(by_slot.design().document, typed.design().document);
    EXPECT_EQ(by_slot.document_store().vrel_store().history(), typed.document_store().vrel_store().history());
  }
}

// The audio thread's bound values give the typed commands' document and
// journal, whichever of the two entries set the selector before: the knob
// follows the selector the slots hold, and a voice's own control shows
// under the knob once its voice is selected.
TEST(KitCommands, BoundValuesFollowTheSelectorAsTypedCommandsDo) {
  struct Move {
    std::string_view key;
    double value;
    bool bound;  // by set_value, else as a typed command on both engines
  };
  const std::vector<Move> moves = {
      {"voice", 1.0, true},          {"voice_level", 0.25, true}, {"voice", 2.0, false},
      {"voice_level", 0.4, true},    {"bass_level", 0.9, true},   {"voice", 1.0, true},
      {"voice_level", 0.1, false},   {"voice", 2.0, true},        {"snare_level", 0.35, true},
  };
  const EngineDesign design = test::design_with({}, console_blocks(), kKitControls);
  Engine typed(design);
  Engine bound(design);
  for (const Move& move : moves) {
    SCOPED_TRACE(move.key);
    EXPECT_EQ(typed.apply_command(PanelSet{move.key, move.value}, kHostParticipant), CommandAnswer::Applied);
    if (move.bound) {
      bound.set_value(bound.bind_value(move.key), move.value, kHostParticipant);
    } else {
      EXPECT_EQ(bound.apply_command(PanelSet{move.key, move.value}, kHostParticipant), CommandAnswer::Applied);
    }
    for (const std::string_view key : {"voice_level", "bass_level", "snare_level", "voice"}) {
      EXPECT_EQ(bound.core().values.value(key), typed.core().values.value(key)) << key;
    }
  }
  EXPECT_EQ(bound.core().values.value("voice_level"), 0.35);
  EXPECT_EQ(bound.core().values.value("bass_level"), 0.1);
  EXPECT_EQ(bound.design().document, typed.design().document);
  EXPECT_EQ(bound.document_store().vrel_store().history(), typed.document_store().vrel_store().history());
}

// TIE and REST pressed on the bound values are refused and record their
// steps as the typed commands do, without the document's map.
TEST(StrapCommands, BoundKeysRecordAndRefuseAsTypedCommandsDo) {
  struct Case {
    std::string_view what;
    std::initializer_list<std::pair<std::string, double>> values;
    std::vector<StoredStep> steps;
    std::string_view key;
    std::vector<StoredStep> after;
  };
  const Case cases[] = {
      {"TIE holds the last note", {{"seq_load", 1.0}}, {note_step(52)}, "seq_tie", {note_step(52), tie_step(52)}},
      {"REST holds the last note", {{"seq_load", 1.0}}, {note_step(52)}, "seq_rest", {note_step(52), rest_step(52)}},
      {"TIE with LOAD off", {}, notes(1), "seq_tie", notes(1)},
      {"TIE on a full sequence", {{"seq_load", 1.0}, {"seq_steps", 1}}, notes(1), "seq_tie", notes(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDesign design = test::strap_sequencer_design(false);
    test::store(design, c.values);
    design.document.sequence = c.steps;
    Engine typed(design);
    Engine bound(design);
    (void)typed.apply_command(PanelSet{c.key, 1.0}, kHostParticipant);
    bound.set_value(bound.bind_value(c.key), 1.0, kHostParticipant);
    EXPECT_EQ(bound.design().document.sequence, c.after);
    EXPECT_EQ(bound.design().document, typed.design().document);
    EXPECT_EQ(bound.document_store().vrel_store().history(), typed.document_store().vrel_store().history());
  }
}

TEST(StrapTie, SeesTheKeyGoDown) {
  using nlohmann::json;
  EXPECT_TRUE(strap_tie_value("seq_tie", json{{"value", 1}, {"previous", 0}}));
  EXPECT_TRUE(strap_tie_value("seq_tie", json{{"value", 1u}}));
  EXPECT_TRUE(strap_tie_value("seq_tie", json{{"value", 0.5}, {"previous", "x"}}));
  EXPECT_FALSE(strap_tie_value("seq_tie", json{{"value", 1}, {"previous", 1}}));
  EXPECT_FALSE(strap_tie_value("seq_tie", json{{"previous", 0}}));
  EXPECT_FALSE(strap_tie_value("seq_tie", json{{"value", "1"}}));
  EXPECT_FALSE(strap_tie_value("seq_rest", json{{"value", 1}, {"previous", 0}}));
  EXPECT_FALSE(strap_tie_value("seq_tie", json::array({1})));
}

}  // namespace
}  // namespace engine
