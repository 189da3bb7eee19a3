// The typed path against the JSON entry: the same commands must leave the
// same document and the same journal either way, refusals included.

#include "engine/src/commands/document_commands.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/commands/document_store.h"
#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const ControlSpec kControls[] = {
    {"cutoff", 0.0, 1.0, 0.5},
    {"tempo", 40.0, 240.0, 120.0},
    {"a.control.name.longer.than.a.short.string", -1.0, 1.0, 0.0},
};
const JackSpec kJacks[] = {{"norb44:out", true}, {"norb44:gate", false}, {"norb44:note", false}};

SequenceSet sequence_of(std::initializer_list<StoredStep> steps) {
  SequenceSet command;
  for (const StoredStep& step : steps) command.steps.push(step);
  return command;
}

struct TypedCase {
  DocumentCommand command;
  std::string_view participant = kHostParticipant;
  CommandAnswer answer = CommandAnswer::Applied;
};

// The whole journal side of a store, to compare.
void expect_same_journal(const DocumentStore& typed, const DocumentStore& json) {
  const DocumentVrelStore& t = typed.vrel_store();
  const DocumentVrelStore& j = json.vrel_store();
  ASSERT_EQ(t.history().size(), j.history().size());
  for (std::size_t i = 0; i < t.history().size(); ++i) {
    // The typed path makes ids as the JSON entry does for a request without
    // one, from the time stamp and the request's number, so they match too.
    EXPECT_EQ(t.history()[i], j.history()[i]) << "entry " << i << ": " << j.history()[i].entry.payload.dump();
  }
  EXPECT_EQ(t.stacks().undo, j.stacks().undo);
  EXPECT_EQ(t.stacks().redo, j.stacks().redo);
  EXPECT_EQ(t.state(), j.state());
  EXPECT_EQ(typed.next_seq(), json.next_seq());
  EXPECT_EQ(typed.command_count(), json.command_count());
  TalliedJournal typed_tallies;
  TalliedJournal json_tallies;
  (void)typed.tally_reader().read(typed_tallies);
  (void)json.tally_reader().read(json_tallies);
  EXPECT_EQ(typed_tallies.tallies, json_tallies.tallies);
}

class TypedAgainstJson : public ::testing::Test {
 protected:
  TypedAgainstJson() {
    typed_.set_jacks(kJacks);
    json_.set_jacks(kJacks);
    live_ = typed_.document();
  }

  void run(const TypedCase& c) {
    const std::string text = command_request_json(c.command, c.participant).dump();
    EXPECT_EQ(typed_.apply(live_, c.command, c.participant), c.answer) << text;
    auto request = command_request_from_text(text);
    ASSERT_TRUE(request.has_value()) << text;
    const CommandOutcome outcome = reduce_command(json_, std::move(*request), false);
    EXPECT_EQ(outcome.result == OutcomeResult::Applied, c.answer == CommandAnswer::Applied)
        << text << ": " << outcome.reason;
    EXPECT_EQ(live_, json_.document()) << text;
  }

  DocumentStore typed_ = DocumentStore::create(kControls);
  DocumentStore json_ = DocumentStore::create(kControls);
  InstrumentDocument live_;
};

TEST_F(TypedAgainstJson, ATableOfCommandsAndRefusalsLeavesTheSameDocumentAndJournal) {
  const std::string long_key(kControls[2].name);
  const TypedCase cases[] = {
      {PanelSet{"cutoff", 0.25}, kExportParticipant},
      {PanelSet{"cutoff", 7.0}},  // clamped, the asked value kept
      {PanelSet{"tempo", -3.0}},
      {PanelSet{long_key, 0.5}},
      {PanelSet{long_key, -0.125}},
      {PanelSet{"drive", 0.5}, kHostParticipant, CommandAnswer::Refused},  // unknown key
      {PanelSet{"cutoff", kNaN}, kHostParticipant, CommandAnswer::Refused},
      {PanelSet{"cutoff", std::numeric_limits<double>::infinity()}, kHostParticipant, CommandAnswer::Refused},
      {NoteOn{60, 0.75}},
      {NoteOn{60, 2.0}},  // velocity clamped
      {NoteOn{61, kNaN}},  // velocity taken as full
      {NoteOn{128, 0.5}, kHostParticipant, CommandAnswer::Refused},
      {NoteOff{60}},
      {NoteOff{62}},  // nothing held there: still a change
      {NoteOff{200}, kHostParticipant, CommandAnswer::Refused},
      {sequence_of({{48.0, true, false, 1.0}, {50.0, false, true, 0.0}})},
      {sequence_of({{52.5, false, false, 1.0}})},
      {sequence_of({})},
      {sequence_of({{kNaN, false, false, 1.0}}), kHostParticipant, CommandAnswer::Refused},
      {VintageSet{12.5, 3.0, "", 77}},
      {VintageSet{1.0, kNaN, "a climate name longer than a short string", 0}},
      {VintageSet{-1.0, 0.0, "", 0}, kHostParticipant, CommandAnswer::Refused},
      {VintageSet{kNaN, 0.0, "", 0}, kHostParticipant, CommandAnswer::Refused},
      {PatchConnect{"norb44:out", "norb44:gate"}},
      {PatchConnect{"norb44:out", "norb44:gate"}},  // again: still a change
      {PatchConnect{"norb44:out", "norb44:note"}},
      {PatchConnect{"norb44:out", "nowhere"}, kHostParticipant, CommandAnswer::Refused},
      {PatchConnect{"norb44:gate", "norb44:note"}, kHostParticipant, CommandAnswer::Refused},
      {PatchConnect{"norb44:out", "norb44:out"}, kHostParticipant, CommandAnswer::Refused},
      {PatchDisconnect{"norb44:out", "norb44:gate"}},
      {PatchDisconnect{"norb44:out", "norb44:gate"}, kHostParticipant, CommandAnswer::Refused},
      {PanelSet{"cutoff", 0.5}},
  };
  for (const TypedCase& c : cases) run(c);
  expect_same_journal(typed_, json_);
  EXPECT_EQ(live_, typed_.document());
  EXPECT_EQ(live_.changes, 20u);
}

TEST_F(TypedAgainstJson, TypedAndJsonCommandsMixInOrder) {
  run({PanelSet{"cutoff", 0.1}});
  // A JSON request drains the typed records first, so its entry follows them.
  for (DocumentStore* store : {&typed_, &json_}) {
    auto request = command_request_from_text(R"({"type":"panel.set","payload":{"key":"cutoff","value":0.9}})");
    const CommandOutcome outcome = reduce_command(*store, std::move(*request));
    ASSERT_EQ(outcome.result, OutcomeResult::Applied);
    if (store == &typed_) typed_.reapply(live_, *outcome.sealed);
  }
  run({NoteOn{64, 0.5}});
  expect_same_journal(typed_, json_);
  EXPECT_EQ(live_.controls.at("cutoff"), 0.9);
  EXPECT_EQ(typed_.vrel_store().history()[1].entry.payload.at("previous"), 0.1);
}

// Values and notes reach the history in a typed form that becomes JSON
// when the history is read: reading it between drains, and undoing entries
// nobody has read, must still give the JSON path's journal.
TEST_F(TypedAgainstJson, AHistoryReadBetweenDrainsAndUndoneMatchesTheJsonPath) {
  const std::string long_key(kControls[2].name);
  run({PanelSet{"cutoff", 0.25}});
  run({NoteOn{60, 0.5}});
  run({PanelSet{"tempo", 90.0}, kExportParticipant});
  expect_same_journal(typed_, json_);
  run({PanelSet{"cutoff", 0.75}});
  run({NoteOff{60}});
  run({PanelSet{long_key, 0.5}});
  for (DocumentStore* store : {&typed_, &json_}) {
    DocumentVrelStore& vrel = store->vrel_store();
    ASSERT_TRUE(vrel.undo());
    ASSERT_TRUE(vrel.undo());
    ASSERT_TRUE(vrel.redo());
  }
  expect_same_journal(typed_, json_);
  EXPECT_EQ(typed_.document().controls.at("cutoff"), 0.75);
  EXPECT_EQ(typed_.document().controls.at(long_key), 0.0);
}

// The worker drains thousands of values a second: once the history and
// the undo list have grown to their size before a fold, a drain of values
// makes no JSON and neither allocates nor frees, however many it takes.
TEST(TypedJournal, DrainingValuesBetweenFoldsNeitherAllocatesNorFrees) {
  DocumentStore store = DocumentStore::create(kControls);
  InstrumentDocument live = store.document();
  std::size_t sent = 0;
  const auto send = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, ++sent) {
      (void)store.apply(live, PanelSet{kControls[sent % 3].name, (sent % 100) / 100.0}, kHostParticipant);
    }
  };
  send(kDocumentHistoryLimit + 10);
  store.drain_journal();
  ASSERT_EQ(store.vrel_store().history_size(), 11u);  // folded once
  send(kDocumentHistoryLimit - 11);
  {
    const test::CountedHeapCalls heap;
    store.drain_journal();
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_EQ(store.vrel_store().history_size(), kDocumentHistoryLimit);
  EXPECT_EQ(store.document(), live);
}

// A long automation run with notes, steps and the vintage, well past the
// history fold, drained by a second thread while the commands go in, as the
// audio object's worker does.
TEST(TypedJournal, ALongRunDrainedBesideGivesTheJournalOfTheJsonPath) {
  Engine typed(test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}, {"tempo", 40, 240, 120}}));
  Engine json(test::design_with({}, {}, {{"cutoff", 0, 1, 0.5}, {"tempo", 40, 240, 120}}));
  const std::function<void()> drain = typed.journal_drain();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load(std::memory_order_acquire)) {
      drain();
      std::this_thread::yield();
    }
  });
  constexpr int kCommands = 10000;
  for (int i = 0; i < kCommands; ++i) {
    DocumentCommand command = PanelSet{i % 3 == 0 ? "tempo" : "cutoff", std::fmod(i * 0.37, 300.0)};
    if (i % 17 == 0) command = NoteOn{static_cast<std::uint8_t>(40 + i % 50), 0.5};
    if (i % 19 == 0) command = NoteOff{static_cast<std::uint8_t>(40 + (i - 17) % 50)};
    if (i % 251 == 0) command = sequence_of({{static_cast<double>(i % 90), i % 2 == 0, false, 1.0}});
    if (i % 997 == 0) command = VintageSet{i / 1000.0, 0.0, "", 5};
    if (i % 101 == 0) command = NoteOn{255, 1.0};  // refused by the reducer
    if (i % 103 == 0) command = PanelSet{"nope", 0.0};  // refused in front
    (void)typed.apply_command(command, kHostParticipant);
    ASSERT_TRUE(json.run_command_json(command_request_json(command, kHostParticipant).dump()));
    ASSERT_EQ(typed.design().document.journal_length, json.design().document.journal_length);
  }
  done.store(true, std::memory_order_release);
  worker.join();

  EXPECT_EQ(typed.design().document, json.design().document);
  expect_same_journal(typed.document_store(), json.document_store());
  const auto& history = typed.document_store().vrel_store().history();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front().entry.type_, "state.replace");  // folded at least once
  EXPECT_LT(history.size(), kDocumentHistoryLimit + 1);
}

// Values and notes well past the ring with no drain at all, as when the
// worker stalls behind a host that moves every control every block: the
// sender neither allocates nor locks, and once drained the store's document
// and its tallies are those the commands one by one give, while the
// history holds one entry for each key's run past the ring.
TEST(TypedJournal, AFullRingHoldsEachKeysNewestRecordWithoutWaiting) {
  DocumentStore typed = DocumentStore::create(kControls);
  DocumentStore json = DocumentStore::create(kControls);
  InstrumentDocument live = typed.document();
  const std::size_t commands = 3 * kTypedJournalCapacity;
  std::vector<DocumentCommand> sent;
  for (std::size_t i = 0; i < commands; ++i) {
    DocumentCommand command = PanelSet{i % 2 == 0 ? "cutoff" : "tempo", std::fmod(i * 0.37, 300.0) - 20.0};
    if (i % 5 == 0) command = NoteOn{static_cast<std::uint8_t>(40 + i % 7), 0.25 + (i % 3) * 0.25};
    if (i % 5 == 1) command = NoteOff{static_cast<std::uint8_t>(40 + i % 11)};
    if (i == commands - 1) command = PanelSet{"tempo", kNaN};  // refused: the last value stays
    sent.push_back(command);
  }
  // A control's first value takes its node in the document's map.
  for (const char* key : {"cutoff", "tempo"}) {
    const DocumentCommand first = PanelSet{key, 0.0};
    sent.insert(sent.begin(), first);
    (void)typed.apply(live, first, kHostParticipant);
  }
  {
    const test::CountedHeapCalls heap;
    for (std::size_t i = 2; i < sent.size(); ++i) (void)typed.apply(live, sent[i], kHostParticipant);
    EXPECT_EQ(heap.calls(), 0u);
  }
  for (const DocumentCommand& command : sent) {
    auto request = command_request_from_text(command_request_json(command, kHostParticipant).dump());
    ASSERT_TRUE(request.has_value());
    (void)reduce_command(json, std::move(*request), false);
  }
  EXPECT_EQ(typed.document().controls, live.controls);
  EXPECT_EQ(typed.document().held, live.held);
  EXPECT_EQ(typed.document().controls, json.document().controls);
  EXPECT_EQ(typed.document().held, json.document().held);
  EXPECT_EQ(typed.unjournaled(), 0u);
  // Every record counts towards the wear and the command numbers.
  TalliedJournal typed_tallies;
  TalliedJournal json_tallies;
  (void)typed.tally_reader().read(typed_tallies);
  (void)json.tally_reader().read(json_tallies);
  EXPECT_EQ(typed_tallies.tallies.panel, json_tallies.tallies.panel);
  EXPECT_EQ(typed_tallies.tallies.base_types, json_tallies.tallies.base_types);
  EXPECT_EQ(typed_tallies.tallies.applied, json_tallies.tallies.applied);
  EXPECT_EQ(typed.next_seq(), json.next_seq());
  EXPECT_EQ(typed.command_count(), json.command_count());
}

// The held run reaches the history as one undoable entry: its value is the
// newest, its previous value the one before the run, and undoing it puts
// that back.
TEST(TypedJournal, AHeldRunIsOneEntryThatUndoesToTheValueBeforeIt) {
  DocumentStore store = DocumentStore::create(kControls);
  InstrumentDocument live = store.document();
  const std::optional<DocumentStore::BoundControl> tempo = store.bind_control("tempo");
  ASSERT_TRUE(tempo.has_value());
  ASSERT_EQ(store.apply(live, PanelSet{"tempo", 90.0}, kHostParticipant), CommandAnswer::Applied);
  store.drain_journal();
  // The cutoff fills the ring up to the cells kept for other records.
  const std::size_t ring = kTypedJournalCapacity - kJournalCellsKeptFromValues;
  for (std::size_t i = 0; i < ring; ++i) {
    (void)store.apply(live, PanelSet{"cutoff", (i % 10) / 10.0}, kHostParticipant);
  }
  double previous = 90.0;
  for (const double value : {100.0, 300.0, 150.0, 151.0}) {
    const std::optional<double> kept = store.record_value(*tempo, value, previous, kHostParticipant);
    ASSERT_TRUE(kept.has_value());
    previous = *kept;
  }
  const DocumentVrelStore& vrel = store.vrel_store();
  ASSERT_FALSE(vrel.history().empty());
  const vrel::JournalEntry& last = vrel.history().back().entry;
  EXPECT_EQ(last.type_, "panel.set");
  EXPECT_EQ(last.payload.at("key"), "tempo");
  EXPECT_EQ(last.payload.at("value"), 151.0);
  EXPECT_EQ(last.payload.at("asked"), 151.0);
  EXPECT_EQ(last.payload.at("previous"), 90.0);
  EXPECT_EQ(store.document().controls.at("tempo"), 151.0);

  DocumentVrelStore& writable = store.vrel_store();
  ASSERT_TRUE(writable.undo().has_value());
  EXPECT_EQ(writable.state().controls.at("tempo"), 90.0);
}

// The drain runs beside the sender and falls behind it again and again: a
// key's records must never overtake one another between the ring and its
// held slot, so the store always ends on the values last sent.
TEST(TypedJournal, ASlowDrainBesideAFullRingEndsOnTheLastValues) {
  const ControlSpec controls[] = {{"a", 0, 1, 0}, {"b", 0, 1, 0}, {"c", 0, 1, 0}, {"d", 0, 1, 0}};
  DocumentStore store = DocumentStore::create(controls);
  InstrumentDocument live = store.document();
  const std::function<void()> drain = store.journal_drain();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load(std::memory_order_acquire)) {
      drain();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  constexpr std::size_t kRounds = 120000;
  const std::string_view keys[] = {"a", "b", "c", "d"};
  for (std::size_t i = 0; i < kRounds; ++i) {
    (void)store.apply(live, PanelSet{keys[i % 4], static_cast<double>(i % 1000) / 1000.0}, kHostParticipant);
    if (i % 97 == 0) (void)store.apply(live, NoteOn{static_cast<std::uint8_t>(i % 128), 0.5}, kHostParticipant);
    if (i % 89 == 0) (void)store.apply(live, NoteOff{static_cast<std::uint8_t>(i % 128)}, kHostParticipant);
  }
  done.store(true, std::memory_order_release);
  worker.join();
  EXPECT_EQ(store.document().controls, live.controls);
  EXPECT_EQ(store.document().held, live.held);
  TalliedJournal tallied;
  (void)store.tally_reader().read(tallied);
  EXPECT_EQ(tallied.tallies.applied, store.next_seq());
  for (const std::string_view key : keys) EXPECT_EQ(tallied.tallies.panel.at(std::string(key)), kRounds / 4) << key;
}

// Runs each command by both entries of two engines built alike and checks
// that they answer alike and keep the same document.
void run_both(Engine& typed, Engine& json, const DocumentCommand& command,
              std::string_view participant = kHostParticipant) {
  const std::string text = command_request_json(command, participant).dump();
  const CommandAnswer answer = typed.apply_command(command, participant);
  const auto outcome = json.run_command_json(text);
  ASSERT_TRUE(outcome.has_value()) << text;
  EXPECT_EQ(answer == CommandAnswer::Applied,
            nlohmann::json::parse(*outcome).at("result") == "applied")
      << text << ": " << *outcome;
  EXPECT_EQ(typed.design().document, json.design().document) << text;
}

TEST(TypedJournal, TheStrapRecordsAndRefusesAlikeByEitherEntry) {
  Engine typed(test::strap_sequencer_design());
  Engine json(test::strap_sequencer_design());
  const DocumentCommand commands[] = {
      NoteOn{60, 0.5},  // LOAD off: played only
      PanelSet{"seq_rest", 1.0},  // refused: LOAD off
      PanelSet{"seq_load", 1.0},
      PanelSet{"seq_tie", 1.0},  // refused: no step yet
      NoteOn{60, 0.5},
      NoteOff{60},
      PanelSet{"seq_tie", 1.0},
      PanelSet{"seq_tie", 1.0},  // a repeat
      PanelSet{"seq_tie", 0.0},
      PanelSet{"seq_rest", 1.0},
      PanelSet{"seq_rest", 0.0},
      PanelSet{"seq_tie", 1.0},  // refused: the step before is a rest
      PanelSet{"seq_steps", 4.0},
      NoteOn{62, 1.0},
      NoteOn{64, 1.0},  // refused: full
      PanelSet{"seq_rest", 1.0},  // refused: full
      PanelSet{"seq_run", 1.0},
      NoteOn{65, 1.0},  // played only
      PanelSet{"seq_tie", 1.0},  // refused: RUN on
      sequence_of({}),
      PanelSet{"seq_run", 0.0},
      NoteOn{67, 1.0},
  };
  for (const DocumentCommand& command : commands) run_both(typed, json, command);
  // The JSON entry's answer for the same request as the typed path's.
  run_both(typed, json, NoteOn{69, 1.0}, kExportParticipant);
  EXPECT_EQ(typed.design().document.sequence,
            (std::vector<StoredStep>{{67.0}, {69.0}}));
  expect_same_journal(typed.document_store(), json.document_store());
  const auto& history = typed.document_store().vrel_store().history();
  const vrel::JournalEntry& last = history.back().entry;
  EXPECT_EQ(last.type_, "sequence.set");
  EXPECT_EQ(last.participant.id, kExportParticipant);
  EXPECT_EQ(last.caused_by, history[history.size() - 2].entry.id.to_string());
}

TEST(TypedJournal, AStrapSequenceBeyondTheTypedStorageRecordsAlike) {
  EngineDesign design = test::strap_sequencer_design();
  test::store(design, {{"seq_load", 1.0}, {"seq_steps", 100.0}});
  Engine typed(design);
  Engine json(design);
  for (std::size_t i = 0; i < kMaxCommandSteps + 6; ++i) {
    run_both(typed, json, NoteOn{static_cast<std::uint8_t>(30 + i), 1.0});
  }
  EXPECT_EQ(typed.design().document.sequence.size(), kMaxCommandSteps + 6);
  expect_same_journal(typed.document_store(), json.document_store());
}

TEST(TypedCommands, StrapRecordingInSteadyStateNeitherAllocatesNorFrees) {
  EngineDesign design = test::strap_sequencer_design();
  test::store(design, {{"seq_load", 1.0}, {"seq_steps", 36.0}, {"seq_rest", 0.0}, {"seq_tie", 0.0},
                       {"seq_run", 0.0}});
  Engine engine(design);
  const auto play = [&] {
    (void)engine.apply_command(sequence_of({}), kHostParticipant);
    for (int i = 0; i < 12; ++i) {
      (void)engine.apply_command(NoteOn{static_cast<std::uint8_t>(40 + i), 1.0}, kHostParticipant);
      (void)engine.apply_command(NoteOff{static_cast<std::uint8_t>(40 + i)}, kHostParticipant);
      for (const std::string_view key : {"seq_tie", "seq_rest"}) {
        (void)engine.apply_command(PanelSet{key, 1.0}, kHostParticipant);
        (void)engine.apply_command(PanelSet{key, 0.0}, kHostParticipant);
      }
    }
    // Refused: the sequence is full.
    (void)engine.apply_command(NoteOn{90, 1.0}, kHostParticipant);
    (void)engine.apply_command(PanelSet{"seq_rest", 1.0}, kHostParticipant);
    (void)engine.apply_command(PanelSet{"seq_rest", 0.0}, kHostParticipant);
  };
  const std::function<void()> drain = engine.journal_drain();
  play();
  drain();
  ASSERT_EQ(engine.design().document.sequence.size(), 36u);
  std::size_t heap_calls = 0;
  for (int round = 0; round < 20; ++round) {
    {
      const test::CountedHeapCalls counted;
      play();
      heap_calls += counted.calls();
    }
    drain();
  }
  EXPECT_EQ(heap_calls, 0u);
  EXPECT_EQ(engine.design().document.sequence, engine.document_store().document().sequence);
}

TEST(TypedCommands, SteadyStateCommandsNeitherAllocateNorFree) {
  DocumentStore store = DocumentStore::create(kControls);
  store.set_jacks(kJacks);
  InstrumentDocument live = store.document();
  const SequenceSet steps = sequence_of({{48.0, true, false, 1.0}, {50.0}, {60.0, false, false, 0.0}});
  const auto play = [&](int i) {
    (void)store.apply(live, PanelSet{i % 2 == 0 ? "cutoff" : "tempo", i * 0.5}, kHostParticipant);
    (void)store.apply(live, NoteOn{static_cast<std::uint8_t>(i % 128), 0.5}, kHostParticipant);
    (void)store.apply(live, NoteOff{static_cast<std::uint8_t>((i + 64) % 128)}, kHostParticipant);
    (void)store.apply(live, PanelSet{"drive", 1.0}, kHostParticipant);  // refused
    (void)store.apply(live, NoteOn{200, 0.5}, kHostParticipant);         // refused
    if (i % 8 == 0) (void)store.apply(live, steps, kHostParticipant);
    if (i % 16 == 0) (void)store.apply(live, VintageSet{i / 100.0, 0.0, "", 9}, kHostParticipant);
    if (i % 32 == 0) (void)store.apply(live, PatchDisconnect{"norb44:out", "norb44:gate"}, kHostParticipant);
    // Cords come and go as the host's cable matrix changes.
    if (i % 4 == 1) (void)store.apply(live, PatchConnect{"norb44:out", "norb44:note"}, kHostParticipant);
    if (i % 4 == 3) (void)store.apply(live, PatchDisconnect{"norb44:out", "norb44:note"}, kHostParticipant);
  };
  // Every control stored once, every note held once: what setup and the
  // first blocks do.
  for (int i = 0; i < 256; ++i) play(i);
  store.drain_journal();
  // Rounds of many blocks' worth of commands, the journal drained (and
  // folded) between them, as the worker does every few milliseconds.
  std::size_t heap_calls = 0;
  for (int round = 0; round < 50; ++round) {
    {
      const test::CountedHeapCalls counted;
      for (int i = 0; i < 200; ++i) play(round * 200 + i);
      heap_calls += counted.calls();
    }
    store.drain_journal();
  }
  EXPECT_EQ(heap_calls, 0u);
  EXPECT_EQ(live, store.document());
}

TEST(TypedCommands, StepsBeyondTheFixedStorageAreRefusedByPush) {
  SequenceSet command;
  for (std::size_t i = 0; i < kMaxCommandSteps; ++i) EXPECT_TRUE(command.steps.push({60.0}));
  EXPECT_FALSE(command.steps.push({61.0}));
  EXPECT_EQ(command.steps.size(), kMaxCommandSteps);
}

TEST(TypedCommands, APreviousPatternLongerThanTheFixedStorageIsJournalledWhole) {
  InstrumentDocument initial;
  initial.sequence.assign(kMaxCommandSteps + 3, StoredStep{55.0});
  DocumentStore typed = DocumentStore::create({}, initial);
  DocumentStore json = DocumentStore::create({}, initial);
  InstrumentDocument live = initial;
  const DocumentCommand command = sequence_of({{60.0}});
  EXPECT_EQ(typed.apply(live, command, kHostParticipant), CommandAnswer::Applied);
  auto request = command_request_from_text(command_request_json(command, kHostParticipant).dump());
  ASSERT_EQ(reduce_command(json, std::move(*request)).result, OutcomeResult::Applied);
  expect_same_journal(typed, json);
  EXPECT_EQ(live, json.document());
}

}  // namespace
}  // namespace engine
