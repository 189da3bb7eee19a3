/*
 * Drives a store of named integer counters through apply, undo, redo, compaction and typed
 * entries, and checks state, history, both lists, sequence numbers and notifications. The reducers
 * read shared switches and the recording sink has failure flags, so a test can make one stage fail
 * and look for leftovers. The typed tests feed a second store the same entries as JSON and compare
 * the two journals. The last part uses a state that counts its own copies, to show when a store
 * changes it in place.
 */
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ulid.h"
#include "vrel-core/store.h"

namespace vrel {
namespace {

struct Counters {
  std::map<std::string, int> values;
};

// What the tests ask of the reducers while a store runs.
struct Switches {
  // Both flags are read at call time, so flipping one affects reducers that are already
  // registered.
  bool refuse_apply = false;
  bool refuse_invert = false;
};

// Adds payload "by" to payload "key". It changes the state before it
// refuses, so a store that hands it the live state would keep the change.
class AddReducer final : public Reducer<Counters> {
 public:
  // The scale multiplies the amount in both directions, so an invert takes off exactly what the
  // apply added. A scale other than 1 lets a test tell a replacement reducer from the first one.
  AddReducer(std::string type, const Switches& switches, int scale = 1)
      : type_(std::move(type)), switches_(switches), scale_(scale) {}

  CommandType command_type() const override { return {type_}; }

  std::expected<void, std::string> apply(Counters& state, const CommittedEntry& entry) override {
    // operator[] creates a missing counter at zero, so the first entry for a key needs no set-up.
    // With scale 10 and by 2 the counter goes from 0 to 20.
    state.values[key_of(entry)] += scale_ * by_of(entry);
    if (switches_.refuse_apply) return std::unexpected("apply refused on request");
    return {};
  }

  std::expected<void, std::string> invert(Counters& state, const CommittedEntry& entry) override {
    state.values[key_of(entry)] -= scale_ * by_of(entry);
    if (switches_.refuse_invert) return std::unexpected("invert refused on request");
    return {};
  }

 private:
  // An object without these members counts as key "a" and by 1. A payload that is no object at
  // all, such as null, makes value() throw, so a typed entry has to be rendered before it gets
  // here.
  static std::string key_of(const CommittedEntry& entry) {
    return entry.entry.payload.value("key", std::string("a"));
  }
  static int by_of(const CommittedEntry& entry) { return entry.entry.payload.value("by", 1); }

  std::string type_;
  // A reference, not a copy: the Switches object must outlive the reducer, and so the store that
  // owns the reducer.
  const Switches& switches_;
  int scale_;
};

// Keeps what it is given; fails on request.
class RecordingSink final : public PersistenceSink {
 public:
  std::expected<void, PersistenceError> append(const CommittedEntry& entry) override {
    // A refused entry is not recorded, so the list holds just what the sink accepted.
    if (fail_append) return std::unexpected(PersistenceError{PersistenceErrorKind::Io, "disk full"});
    appended.push_back(entry);
    return {};
  }
  // Appending leaves this value alone; a test sets it by hand when the sink should claim an
  // earlier journal.
  std::optional<std::uint64_t> last_persisted() const override { return last; }
  std::expected<void, PersistenceError> replace_all(const CommittedEntry& entry) override {
    // The kind and text differ from those of a failed append, so a message tells which of the two
    // calls went wrong.
    if (fail_replace) {
      return std::unexpected(PersistenceError{PersistenceErrorKind::Serialisation, "too deep"});
    }
    replaced.push_back(entry);
    return {};
  }

  bool fail_append = false;
  bool fail_replace = false;
  std::optional<std::uint64_t> last;
  std::vector<CommittedEntry> appended;
  std::vector<CommittedEntry> replaced;
};

// With a start other than 0, a number from the sequencer can be told from a default value or a
// list index.
constexpr std::uint64_t kStartSeq = 10;

// "orphan" is a type without a reducer.
void register_counters(VrelStore<Counters>& store, const Switches& switches) {
  // The two flags are reversible and, as "ask" shows, whether an Ai command must wait for
  // confirmation. "reset" is thus applied but kept off the undo list, and "orphan" passes the type
  // lookup yet finds no reducer.
  store.register_command_type({{"add"}, true, false});
  store.register_command_type({{"reset"}, false, false});
  store.register_command_type({{"ask"}, true, true});
  store.register_command_type({{"orphan"}, true, false});
  store.register_reducer(std::make_unique<AddReducer>("add", switches));
  store.register_reducer(std::make_unique<AddReducer>("reset", switches));
  store.register_reducer(std::make_unique<AddReducer>("ask", switches));
}

class StoreTest : public ::testing::Test {
 protected:
  // make_sequencer runs while store_ is being built and writes sequencer_, which therefore has to
  // be declared before store_. Declared later, its nullptr initialiser would run afterwards and
  // wipe the pointer.
  StoreTest() : store_(Counters{}, make_sequencer()) {
    register_counters(store_, switches_);
    // Logs "a" as it stands at the moment of the call, or 0 when the counter does not exist, so
    // notified_ shows both how often and in what state the subscriber was called.
    store_.subscribe([this](const VrelStore<Counters>& store) {
      notified_.push_back(store.state().values.contains("a") ? store.state().values.at("a") : 0);
    });
  }

  // The raw pointer is taken before ownership moves to the store. It lets tests look at next()
  // without using a number up, and is valid only while the store keeps this sequencer.
  std::unique_ptr<Sequencer> make_sequencer() {
    auto sequencer = std::make_unique<CounterSequencer>(kStartSeq);
    sequencer_ = sequencer.get();
    return sequencer;
  }

  // Moving the unique_ptr does not move the object it owns, so the returned reference stays good
  // for as long as the store keeps this sink.
  RecordingSink& install_sink() {
    auto sink = std::make_unique<RecordingSink>();
    RecordingSink& ref = *sink;
    store_.set_persistence(std::move(sink));
    return ref;
  }

  // The serial is shared by the whole test program, so two commands never have the same id or
  // timestamp. The shift puts the millisecond time in the upper bits of the id's first word, and
  // the serial fills the second. The nested braces build a JSON object and not an array, because
  // each inner pair starts with a string.
  static JournalEntry command(std::string type, int by = 1,
                              ParticipantKind kind = ParticipantKind::User) {
    static std::uint64_t serial = 0;
    JournalEntry entry;
    entry.id = common::Ulid{std::uint64_t{1'700'000'000'000} << 16, ++serial};
    entry.type_ = std::move(type);
    entry.participant = Participant{kind, kind == ParticipantKind::Ai ? "helper" : "editor"};
    entry.ts = 1'700'000'000'000 + serial;
    entry.payload = {{"key", "a"}, {"by", by}};
    return entry;
  }

  // ASSERT macros need a function that returns void, so a wrong outcome is recorded with EXPECT
  // and a default entry is returned. The test then runs on and may report follow-up mismatches.
  CommittedEntry applied(JournalEntry entry) {
    ApplyOutcome outcome = store_.apply(std::move(entry));
    const Applied* done = std::get_if<Applied>(&outcome);
    EXPECT_NE(done, nullptr);
    return done != nullptr ? done->entry : CommittedEntry{};
  }

  // An outcome that waits for confirmation fails here too, not only one that was applied.
  ApplyError rejected(JournalEntry entry) {
    ApplyOutcome outcome = store_.apply(std::move(entry));
    const Rejected* refused = std::get_if<Rejected>(&outcome);
    EXPECT_NE(refused, nullptr);
    return refused != nullptr ? refused->error : ApplyError{};
  }

  int value() const {
    const auto& values = store_.state().values;
    return values.contains("a") ? values.at("a") : 0;
  }

  static std::vector<std::uint64_t> seqs(const std::vector<CommittedEntry>& entries) {
    std::vector<std::uint64_t> out;
    for (const CommittedEntry& entry : entries) out.push_back(entry.seq);
    return out;
  }

  // Declared before store_, so it is destroyed after the store and the reducers that refer to it.
  Switches switches_;
  CounterSequencer* sequencer_ = nullptr;
  VrelStore<Counters> store_;
  std::vector<int> notified_;
};

TEST_F(StoreTest, AppliesCommittedCommandsInOrder) {
  const CommittedEntry first = applied(command("add", 2));
  const CommittedEntry second = applied(command("add", 5));
  EXPECT_EQ(first.seq, kStartSeq);
  EXPECT_EQ(second.seq, kStartSeq + 1);
  EXPECT_EQ(value(), 7);
  EXPECT_EQ(store_.history(), (std::vector<CommittedEntry>{first, second}));
  EXPECT_EQ(store_.stacks().undo, (std::vector<CommittedEntry>{first, second}));
  EXPECT_EQ(notified_, (std::vector<int>{2, 7}));
  // Without an installed sink the store still has one that remembers the latest number, here 11.
  EXPECT_EQ(store_.persistence().last_persisted(), kStartSeq + 1);
}

// These refusals come before the sequencer is asked for a number, so next() is still 10 after
// three rejected commands. The nested case then gets that very number, which also shows that
// next() only looks.
TEST_F(StoreTest, RefusalsBeforeStampChangeNothing) {
  JournalEntry keyed = command("add");
  keyed.payload["_vrel_journal"] = "x";
  JournalEntry nested = command("add");
  nested.payload["inner"] = {{"_vrel_journal", "x"}};

  EXPECT_EQ(debug_text(rejected(command("never.registered"))),
            R"(UnknownCommandType(CommandType("never.registered")))");
  EXPECT_EQ(debug_text(rejected(keyed)), R"(ReservedJournalSyntax(CommandType("add")))");
  // Commit skips the type lookup, so a journal type reaches the syntax check.
  auto journal_typed = store_.commit(command("add#undo"), true);
  ASSERT_FALSE(journal_typed);
  EXPECT_EQ(debug_text(journal_typed.error()), R"(ReservedJournalSyntax(CommandType("add#undo")))");

  EXPECT_EQ(sequencer_->next(), kStartSeq);
  EXPECT_TRUE(store_.history().empty());
  EXPECT_TRUE(notified_.empty());

  // The key only counts at the top level.
  EXPECT_EQ(applied(nested).seq, kStartSeq);
}

TEST_F(StoreTest, RecordFromHistoryCannotBeReplayed) {
  applied(command("add"));
  ASSERT_TRUE(store_.undo());
  const JournalEntry record = store_.history().back().entry;
  // Without this registration the lookup would refuse the record as unknown, and the syntax check
  // would not be reached. The history stays at two entries, the command and its undo.
  store_.register_command_type({{record.type_}, true, false});
  EXPECT_EQ(debug_text(rejected(record)), R"(ReservedJournalSyntax(CommandType("add#undo")))");
  EXPECT_EQ(store_.history().size(), 2u);
}

TEST_F(StoreTest, AiCommandWaitsForConfirmationWhenTheTypeAsks) {
  const JournalEntry ai = command("ask", 3, ParticipantKind::Ai);
  ApplyOutcome outcome = store_.apply(ai);
  const AwaitingConfirmation* waiting = std::get_if<AwaitingConfirmation>(&outcome);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->entry, ai);
  EXPECT_EQ(value(), 0);
  EXPECT_TRUE(store_.history().empty());
  EXPECT_EQ(sequencer_->next(), kStartSeq);
  EXPECT_TRUE(notified_.empty());

  // A confirmed command is the same entry coming back with a User as its participant. It gets the
  // number that the waiting one did not use. Its 3 and the 1 from the later add make 4.
  JournalEntry user = ai;
  user.participant.kind = ParticipantKind::User;
  EXPECT_EQ(applied(user).seq, kStartSeq);
  // A type that does not ask applies an Ai command at once.
  applied(command("add", 1, ParticipantKind::Ai));
  EXPECT_EQ(value(), 4);
}

// The first add takes 10, the orphan 11 and the refused add 12, so the last add gets 13, which is
// kStartSeq + 3. Gaps in the history's numbers are therefore normal, and code that reads a journal
// must not take one for a lost entry.
TEST_F(StoreTest, RefusalsAfterStampUseUpASeqAndLeaveTheStateAlone) {
  applied(command("add", 2));

  EXPECT_EQ(debug_text(rejected(command("orphan"))),
            R"(NoReducerRegistered(CommandType("orphan")))");

  switches_.refuse_apply = true;
  EXPECT_EQ(debug_text(rejected(command("add", 100))),
            R"(ReducerRefused { type_: CommandType("add"), reason: "apply refused on request" })");
  switches_.refuse_apply = false;

  // The reducer added 100 before refusing; only its copy saw it.
  EXPECT_EQ(value(), 2);
  EXPECT_EQ(store_.history().size(), 1u);
  EXPECT_EQ(store_.stacks().undo.size(), 1u);
  EXPECT_EQ(notified_.size(), 1u);

  EXPECT_EQ(applied(command("add")).seq, kStartSeq + 3);
}

TEST_F(StoreTest, NonReversibleTypeLeavesBothListsAlone) {
  applied(command("add"));
  applied(command("add"));
  ASSERT_TRUE(store_.undo());
  const CommandStack before = store_.stacks();
  ASSERT_EQ(before.undo.size(), 1u);
  ASSERT_EQ(before.redo.size(), 1u);

  // Two adds, an undo and this reset make four history entries. The reset is journaled and changes
  // the state, but it must neither join the undo list nor clear the redo list as a reversible
  // command would.
  applied(command("reset", 10));
  EXPECT_EQ(store_.history().size(), 4u);
  EXPECT_EQ(store_.stacks().undo, before.undo);
  EXPECT_EQ(store_.stacks().redo, before.redo);
}

TEST_F(StoreTest, NewReversibleCommandEmptiesTheRedoList) {
  applied(command("add"));
  ASSERT_TRUE(store_.undo());
  ASSERT_EQ(store_.stacks().redo.size(), 1u);
  // The undone add belonged to a state that this command has now left behind, so the redo list is
  // dropped and only the fresh entry can be undone.
  const CommittedEntry fresh = applied(command("add", 4));
  EXPECT_TRUE(store_.stacks().redo.empty());
  EXPECT_EQ(store_.stacks().undo, (std::vector<CommittedEntry>{fresh}));
  auto redo = store_.redo();
  ASSERT_FALSE(redo);
  EXPECT_EQ(redo.error().message(), "no command in redo stack");
}

TEST_F(StoreTest, EmptyListsAnswerNothingToDo) {
  auto undo = store_.undo();
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error().kind, StoreErrorKind::NothingToUndo);
  EXPECT_EQ(undo.error().message(), "no command in undo stack");
  auto redo = store_.redo();
  ASSERT_FALSE(redo);
  EXPECT_EQ(redo.error().kind, StoreErrorKind::NothingToRedo);
  EXPECT_EQ(redo.error().message(), "no command in redo stack");
  EXPECT_TRUE(store_.history().empty());
  // Finding a list empty uses up no number, so next() is still at the start.
  EXPECT_EQ(sequencer_->next(), kStartSeq);
}

TEST_F(StoreTest, UndoThenRedoJournalsBothSteps) {
  RecordingSink& sink = install_sink();
  const CommittedEntry older = applied(command("add", 1));
  const CommittedEntry entry = applied(command("add", 5));
  ASSERT_TRUE(store_.undo());
  ASSERT_TRUE(store_.undo());
  EXPECT_EQ(value(), 0);
  // Both lists are taken from the back. The add of 5 was undone first and lies at the front, so
  // the older entry is redone first and the value passes through 1 on its way to 6.
  EXPECT_EQ(store_.stacks().redo, (std::vector<CommittedEntry>{entry, older}));

  ASSERT_TRUE(store_.redo());
  EXPECT_EQ(value(), 1);
  ASSERT_TRUE(store_.redo());
  EXPECT_EQ(value(), 6);

  // Entries keep their first seq and id while they move between the lists.
  EXPECT_EQ(store_.stacks().undo, (std::vector<CommittedEntry>{older, entry}));
  EXPECT_TRUE(store_.stacks().redo.empty());

  const auto& history = store_.history();
  ASSERT_EQ(history.size(), 6u);
  const std::string types[] = {"add", "add", "add#undo", "add#undo", "add#redo", "add#redo"};
  // Undo and redo records get numbers of their own, 12 to 15 here, while the commands they refer
  // to stay at 10 and 11.
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].entry.type_, types[i]) << i;
    EXPECT_EQ(history[i].seq, kStartSeq + i) << i;
  }
  EXPECT_EQ(history[2].entry.caused_by, entry.entry.id.to_string());
  EXPECT_EQ(history[3].entry.caused_by, older.entry.id.to_string());
  // caused_by names the command that was undone or redone, not the record before it. The last
  // argument equals the record's index in the history, 2 and 5 here.
  EXPECT_EQ(history[2].entry, journal_record(JournalOp::Undo, entry.entry, 2));
  EXPECT_EQ(history[5].entry, journal_record(JournalOp::Redo, entry.entry, 5));

  // The sink is handed undo and redo records as well as commands, in history order, and the
  // subscriber is called once for each of the six steps.
  EXPECT_EQ(sink.appended, history);
  EXPECT_EQ(notified_, (std::vector<int>{1, 6, 1, 0, 1, 6}));
}

TEST_F(StoreTest, RedoLeavesTheRestOfTheRedoList) {
  const CommittedEntry first = applied(command("add"));
  const CommittedEntry second = applied(command("add"));
  ASSERT_TRUE(store_.undo());
  ASSERT_TRUE(store_.undo());
  // Unlike a fresh reversible command, a redo must not clear what remains on the list: the second
  // add can still be redone.
  ASSERT_TRUE(store_.redo());
  EXPECT_EQ(store_.stacks().undo, (std::vector<CommittedEntry>{first}));
  EXPECT_EQ(store_.stacks().redo, (std::vector<CommittedEntry>{second}));
}

TEST_F(StoreTest, FailedUndoOrRedoPutsTheEntryBack) {
  const CommittedEntry entry = applied(command("add", 3));
  const std::size_t history_before = store_.history().size();

  // invert takes 3 off before it refuses, so a value still at 3 shows that the change went to a
  // copy. The failed undo takes no number either, unlike a command that its reducer refuses.
  switches_.refuse_invert = true;
  auto undo = store_.undo();
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error().kind, StoreErrorKind::Reducer);
  EXPECT_EQ(undo.error().message(), "reducer error: reducer failed: invert refused on request");
  EXPECT_EQ(value(), 3);
  EXPECT_EQ(store_.stacks().undo, (std::vector<CommittedEntry>{entry}));
  EXPECT_TRUE(store_.stacks().redo.empty());
  EXPECT_EQ(store_.history().size(), history_before);
  EXPECT_EQ(sequencer_->next(), entry.seq + 1);
  EXPECT_EQ(notified_.size(), 1u);

  switches_.refuse_invert = false;
  ASSERT_TRUE(store_.undo());
  EXPECT_EQ(value(), 0);

  // The other direction: the entry has to stay on the redo list for the retry below. The history
  // is one longer because of the undo that worked, not because of this redo.
  switches_.refuse_apply = true;
  auto redo = store_.redo();
  ASSERT_FALSE(redo);
  EXPECT_EQ(redo.error().message(), "reducer error: reducer failed: apply refused on request");
  EXPECT_EQ(value(), 0);
  EXPECT_TRUE(store_.stacks().undo.empty());
  EXPECT_EQ(store_.stacks().redo, (std::vector<CommittedEntry>{entry}));
  EXPECT_EQ(store_.history().size(), history_before + 1);

  switches_.refuse_apply = false;
  ASSERT_TRUE(store_.redo());
  EXPECT_EQ(value(), 3);
}

TEST_F(StoreTest, PersistenceFailureIsReportedAndTheCommandStands) {
  RecordingSink& sink = install_sink();
  sink.fail_append = true;
  testing::internal::CaptureStderr();
  applied(command("add", 2));
  applied(command("add", 2));
  // Kept in a bool instead of asserted on the spot, since an early return would leave stderr
  // captured. Two commands and one undo fail to append, which gives three lines, and the value is
  // 2 + 2 - 2 = 2.
  const bool undone = store_.undo().has_value();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(undone);
  EXPECT_EQ(value(), 2);
  EXPECT_EQ(store_.history().size(), 3u);
  const std::string line = "[vrel] persistence error: io error: disk full\n";
  EXPECT_EQ(err, line + line + line);
  EXPECT_EQ(notified_.size(), 3u);
}

TEST_F(StoreTest, UnderRefuseAnEntryTheSinkCannotKeepChangesNothing) {
  // In this mode the append decides: an entry has to be kept by the sink before state, lists and
  // subscribers see it. The first add goes in while the sink still works and leaves 2, which
  // neither the refused add of 5 nor the refused undo may change. The caller gets the failure as a
  // result, so nothing is printed.
  store_.set_journal_failure(JournalFailure::Refuse);
  RecordingSink& sink = install_sink();
  applied(command("add", 2));
  sink.fail_append = true;
  testing::internal::CaptureStderr();
  const ApplyError error = rejected(command("add", 5));
  const bool undone = store_.undo().has_value();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(debug_text(error),
            R"(JournalWriteFailed { type_: CommandType("add"), reason: "io error: disk full" })");
  EXPECT_FALSE(undone);
  EXPECT_EQ(value(), 2);
  EXPECT_EQ(store_.history().size(), 1u);
  EXPECT_EQ(store_.stacks().undo.size(), 1u);
  EXPECT_EQ(notified_.size(), 1u);
  EXPECT_TRUE(err.empty()) << err;
}

TEST_F(StoreTest, SecondReducerForATypeReplacesTheFirst) {
  store_.register_reducer(std::make_unique<AddReducer>("add", switches_, 10));
  applied(command("add", 2));
  // Had both reducers run, the value would be 22. The undo back to 0 shows that invert uses the
  // new reducer too; the old one would have left 18.
  EXPECT_EQ(value(), 20);
  ASSERT_TRUE(store_.undo());
  EXPECT_EQ(value(), 0);
}

TEST_F(StoreTest, TypeRegistrationReplacesAndLooksUpByExactText) {
  EXPECT_FALSE(store_.find_command_type("ADD"));
  EXPECT_FALSE(store_.find_command_type("add "));
  ASSERT_TRUE(store_.find_command_type("add"));
  EXPECT_TRUE(store_.find_command_type("add")->reversible);

  // Registering again overwrites the flags for the commands that follow: the add below is applied
  // but stays off the undo list.
  store_.register_command_type({{"add"}, false, false});
  EXPECT_FALSE(store_.find_command_type("add")->reversible);
  applied(command("add"));
  EXPECT_TRUE(store_.stacks().undo.empty());
}

TEST_F(StoreTest, CompactionKeepsOnlyTheSnapshot) {
  RecordingSink& sink = install_sink();
  applied(command("add", 2));
  applied(command("add", 3));
  ASSERT_TRUE(store_.undo());
  // The adds have 10 and 11 and the undo 12, so the snapshot takes over 12 and the next command
  // gets 13.
  const std::uint64_t last_seq = store_.history().back().seq;
  const std::uint64_t next_before = sequencer_->next();

  JournalEntry snapshot = command("reset");
  // This payload has neither key nor by. Had a reducer run on it, the defaults would have added 1
  // to "a" and the value below would be 3.
  snapshot.payload = {{"values", {{"a", 2}}}};
  auto compacted = store_.compact(snapshot);
  ASSERT_TRUE(compacted);
  EXPECT_EQ(*compacted, last_seq);
  const CommittedEntry expected{snapshot, last_seq};
  EXPECT_EQ(store_.history(), (std::vector<CommittedEntry>{expected}));
  EXPECT_EQ(sink.replaced, (std::vector<CommittedEntry>{expected}));
  // The lists held entries that are gone from the history, so undo and redo must not reach back
  // past the snapshot.
  EXPECT_TRUE(store_.stacks().undo.empty());
  EXPECT_TRUE(store_.stacks().redo.empty());
  // The snapshot takes no new number and runs no reducer.
  EXPECT_EQ(sequencer_->next(), next_before);
  EXPECT_EQ(value(), 2);
  EXPECT_EQ(applied(command("add")).seq, next_before);
}

TEST_F(StoreTest, CompactionOfEmptyHistoryTakesTheSinksLastSeq) {
  RecordingSink& sink = install_sink();
  // With no history to take a number from, the sink's last one is used as it stands: 41, not 42.
  sink.last = 41;
  auto compacted = store_.compact(command("reset"));
  ASSERT_TRUE(compacted);
  EXPECT_EQ(*compacted, 41u);
  EXPECT_EQ(store_.history().at(0).seq, 41u);
}

TEST_F(StoreTest, CompactionOfEmptyHistoryWithDefaultSinkTakesZero) {
  auto compacted = store_.compact(command("reset"));
  ASSERT_TRUE(compacted);
  EXPECT_EQ(*compacted, 0u);
  // An empty optional does not compare equal to 0, so this also shows that the snapshot reached
  // the default sink.
  EXPECT_EQ(store_.persistence().last_persisted(), 0u);
}

TEST_F(StoreTest, FailedCompactionChangesNothing) {
  RecordingSink& sink = install_sink();
  applied(command("add"));
  applied(command("add"));
  ASSERT_TRUE(store_.undo());
  // Copies, because a reference to the store's own history would compare equal to itself whatever
  // had changed.
  const std::vector<CommittedEntry> history = store_.history();
  const CommandStack stacks = store_.stacks();

  // The sink's answer has to come before the cut in memory; otherwise a failed replace would leave
  // a short history beside a full journal.
  sink.fail_replace = true;
  auto compacted = store_.compact(command("reset"));
  ASSERT_FALSE(compacted);
  EXPECT_EQ(compacted.error().kind, StoreErrorKind::Persistence);
  EXPECT_EQ(compacted.error().message(), "persistence error: serialisation error: too deep");
  EXPECT_EQ(store_.history(), history);
  EXPECT_EQ(store_.stacks().undo, stacks.undo);
  EXPECT_EQ(store_.stacks().redo, stacks.redo);
}

// Typed entries: the payload {"key": kTypedKeys[index], "by": numbers[0]}
// kept typed, beside a twin store that takes the same entries with their
// payloads in JSON.
constexpr const char* kTypedKeys[] = {"a", "b"};

class TypedStoreTest : public StoreTest {
 protected:
  // The twin has its own sequencer with the same start, so equal runs of commands get equal
  // numbers and whole entries can be compared. It shares switches_, so a flipped switch hits both
  // stores.
  TypedStoreTest() : twin_(Counters{}, std::make_unique<CounterSequencer>(kStartSeq)) {
    register_counters(twin_, switches_);
    // Counts only the renders the store asks for. The tests call rendered() directly for expected
    // payloads, which leaves the count alone.
    store_.set_payload_renderer([this](const TypedPayload& typed) {
      ++renders_;
      return rendered(typed);
    });
  }

  static nlohmann::json rendered(const TypedPayload& typed) {
    return {{"key", kTypedKeys[typed.index]}, {"by", static_cast<int>(typed.numbers[0])}};
  }

  // The index picks a counter from kTypedKeys and must be 0 or 1. The amount travels as a double
  // and is cast back to int when rendered, which is exact for an int.
  static TypedPayload typed_add(std::uint32_t index, int by) {
    return TypedPayload{0, index, {static_cast<double>(by), 0.0, 0.0}};
  }

  // Commits the entry typed into the store (its change the reducer's) and
  // with its JSON payload into the twin; `as_json` commits it with JSON
  // into both.
  bool commit_both(std::string type, std::uint32_t index, int by, bool as_json = false,
                   ParticipantKind kind = ParticipantKind::User) {
    // Both stores get this one entry, so id and timestamp match. Two calls to command() would take
    // two serials and the journals would differ.
    JournalEntry entry = command(std::move(type), by, kind);
    const TypedPayload typed = typed_add(index, by);
    entry.payload = rendered(typed);
    const bool twin_took = std::holds_alternative<Applied>(twin_.apply(entry));
    if (as_json) return twin_took && std::holds_alternative<Applied>(store_.apply(std::move(entry)));
    // On this route the amount travels in the typed payload, so the JSON one is emptied. The
    // callback has to make the same change as the reducer, or the two states drift apart; changes_
    // counts how often the store really ran it.
    entry.payload = nullptr;
    const bool took = store_.apply_typed(std::move(entry), typed, [&](Counters& state) {
      ++changes_;
      state.values[kTypedKeys[index]] += by;
    });
    EXPECT_EQ(took, twin_took);
    return took;
  }

  // Reading has an effect here: history() and stacks() make the store render what is still typed,
  // so a test that counts renders has to check renders_ before this call as well as after it.
  void expect_twin_journal() {
    EXPECT_EQ(store_.history(), twin_.history());
    EXPECT_EQ(store_.stacks().undo, twin_.stacks().undo);
    EXPECT_EQ(store_.stacks().redo, twin_.stacks().redo);
    EXPECT_EQ(store_.state().values, twin_.state().values);
  }

  VrelStore<Counters> twin_;
  int renders_ = 0;
  int changes_ = 0;
};

TEST_F(TypedStoreTest, TypedEntriesReadAsTheirJsonTwinsAndRenderOnlyWhenRead) {
  // Counter "a" goes 2, 2, 2, -1 while "b" takes 5 and 4. Three of the four entries are typed,
  // hence three callback changes; the JSON one goes through the reducer.
  ASSERT_TRUE(commit_both("add", 0, 2));
  ASSERT_TRUE(commit_both("reset", 1, 5));  // onto neither list
  ASSERT_TRUE(commit_both("add", 1, 4, true));
  ASSERT_TRUE(commit_both("add", 0, -3));
  EXPECT_EQ(renders_, 0);
  EXPECT_EQ(changes_, 3);
  EXPECT_EQ(value(), -1);
  EXPECT_EQ(notified_, (std::vector<int>{2, 2, 2, -1}));
  EXPECT_NE(store_.newest_typed(), nullptr);
  EXPECT_TRUE(store_.newest().entry.payload.is_null());
  EXPECT_EQ(store_.history_size(), 4u);

  // The first read of the history renders its three typed entries, after which the newest one has
  // no typed form left.
  EXPECT_EQ(store_.history(), twin_.history());
  EXPECT_EQ(renders_, 3);
  EXPECT_EQ(store_.newest_typed(), nullptr);
  EXPECT_EQ(store_.stacks().undo, twin_.stacks().undo);
  EXPECT_EQ(renders_, 5);  // the undo list holds copies of the two reversible ones
  expect_twin_journal();
  EXPECT_EQ(renders_, 5);  // each entry once

  // Undo walks back over typed and JSON entries alike, rendering only what
  // it takes, and what it takes stays rendered on the redo list.
  ASSERT_TRUE(commit_both("add", 1, 7));
  // Taken in turn are the 7, rendered now, the -3, rendered by the read above, and the JSON 4, so
  // the count rises by one, from 5 to 6. The redo then brings back the 4.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store_.undo());
    ASSERT_TRUE(twin_.undo());
  }
  EXPECT_EQ(renders_, 6);
  ASSERT_TRUE(store_.redo());
  ASSERT_TRUE(twin_.redo());
  expect_twin_journal();
  EXPECT_EQ(renders_, 7);  // the history's copy of the last one
}

TEST_F(TypedStoreTest, AnUnreadTypedEntryUndoesAndRedoesByItsReducer) {
  ASSERT_TRUE(commit_both("add", 0, 2));
  ASSERT_TRUE(commit_both("add", 0, 5));
  ASSERT_TRUE(store_.undo());
  EXPECT_EQ(value(), 2);
  // The reducer's invert needs a JSON payload, so this undo renders the 5 and leaves the 2 typed.
  // The twin is not undone in this test and so is not compared.
  EXPECT_EQ(renders_, 1);
  switches_.refuse_invert = true;
  EXPECT_FALSE(store_.undo());  // put back where it was, rendered
  switches_.refuse_invert = false;
  EXPECT_EQ(renders_, 2);
  ASSERT_TRUE(store_.undo());
  EXPECT_EQ(value(), 0);
  ASSERT_TRUE(store_.redo());
  ASSERT_TRUE(store_.redo());
  EXPECT_EQ(value(), 7);
  // Two renders cover three attempts to undo and two redos, since an entry stays rendered wherever
  // it is put.
  EXPECT_EQ(renders_, 2);
  const auto& history = store_.history();
  const std::string types[] = {"add", "add", "add#undo", "add#undo", "add#redo", "add#redo"};
  ASSERT_EQ(history.size(), std::size(types));
  for (std::size_t i = 0; i < history.size(); ++i) EXPECT_EQ(history[i].entry.type_, types[i]) << i;
  EXPECT_EQ(history[1].entry.payload, rendered(typed_add(0, 5)));
  EXPECT_EQ(history[2].entry, journal_record(JournalOp::Undo, history[1].entry, 2));
}

TEST_F(TypedStoreTest, ASinkThatReadsPayloadsIsHandedTypedEntriesRendered) {
  RecordingSink& sink = install_sink();
  ASSERT_TRUE(commit_both("add", 1, 4));
  ASSERT_EQ(sink.appended.size(), 1u);
  EXPECT_EQ(sink.appended[0].entry.payload, rendered(typed_add(1, 4)));
  // The payload rendered for the sink is kept by the store, so the history read below needs no
  // second render.
  EXPECT_EQ(renders_, 1);
  EXPECT_EQ(store_.newest_typed(), nullptr);
  EXPECT_EQ(sink.appended, store_.history());
  EXPECT_EQ(renders_, 1);

  // Under Refuse an entry the sink cannot keep is not committed, and its
  // change is not made.
  store_.set_journal_failure(JournalFailure::Refuse);
  sink.fail_append = true;
  JournalEntry entry = command("add", 9);
  entry.payload = nullptr;
  // Had the callback run, changes_ would be 2. It stays at 1, so in this mode the append comes
  // before the change.
  EXPECT_FALSE(store_.apply_typed(std::move(entry), typed_add(0, 9), [&](Counters&) { ++changes_; }));
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(store_.history().size(), 1u);
  EXPECT_EQ(store_.stacks().undo.size(), 1u);
  EXPECT_EQ(notified_.size(), 1u);
}

TEST_F(TypedStoreTest, TypedEntriesTheStoreWouldNotApplyChangeNothing) {
  struct Case {
    const char* type;
    ParticipantKind kind;
  };
  const Case refused[] = {
      {"never.registered", ParticipantKind::User},
      {"ask", ParticipantKind::Ai},  // a typed entry is never held for confirmation
      {"orphan", ParticipantKind::User},
  };
  // commit_both also checks that the twin did not apply the entry. The twin holds the Ai "ask" for
  // confirmation, which does not count as applied either.
  for (const Case& c : refused) EXPECT_FALSE(commit_both(c.type, 0, 1, false, c.kind)) << c.type;
  // This store has no payload renderer, so a typed entry could not be read as JSON later; it is
  // refused before the callback runs, although "add" has a type and a reducer. The null sequencer
  // is no obstacle, as the in-place test further down applies commands with one.
  VrelStore<Counters> unrendered(Counters{}, nullptr);
  register_counters(unrendered, switches_);
  JournalEntry entry = command("add");
  entry.payload = nullptr;
  EXPECT_FALSE(unrendered.apply_typed(std::move(entry), typed_add(0, 1), [&](Counters&) { ++changes_; }));
  EXPECT_TRUE(unrendered.history().empty());
  EXPECT_EQ(changes_, 0);
  EXPECT_TRUE(store_.history().empty());
  EXPECT_TRUE(notified_.empty());
  // The orphan's number was used up, as a JSON entry's is.
  EXPECT_EQ(sequencer_->next(), kStartSeq + 1);
}

TEST_F(TypedStoreTest, CompactionDropsUnreadTypedEntriesAndLaterOnesRenderInTheirPlaces) {
  // The adds sum to 6, the value the snapshot carries. They lie typed in both the history and the
  // undo list, which would cost six renders if read; dropped unread, they cost none.
  for (int by = 1; by <= 3; ++by) ASSERT_TRUE(commit_both("add", 0, by));
  JournalEntry snapshot = command("reset");
  snapshot.payload = {{"values", {{"a", 6}}}};
  ASSERT_TRUE(store_.compact(snapshot));
  ASSERT_TRUE(twin_.compact(snapshot));
  ASSERT_TRUE(commit_both("add", 1, 8));
  expect_twin_journal();
  EXPECT_EQ(renders_, 2);  // only the entry after the snapshot, in both places
  ASSERT_EQ(store_.history().size(), 2u);
  EXPECT_EQ(store_.history()[0].entry.payload, snapshot.payload);
}

TEST(CounterSequencer, ObserveOnlyRaises) {
  CounterSequencer sequencer(5);
  sequencer.observe(3);
  EXPECT_EQ(sequencer.stamp(JournalEntry{}).seq, 5u);
  // The observed number is the next one to hand out, not the last one used: after 9 the stamp is 9
  // and next() is 10. The earlier 3 had no effect, since lowering the counter would hand out
  // numbers twice.
  sequencer.observe(9);
  EXPECT_EQ(sequencer.stamp(JournalEntry{}).seq, 9u);
  EXPECT_EQ(sequencer.next(), 10u);
}

}  // namespace
}  // namespace vrel

namespace vrel {
namespace {

// A state that counts how often it is copied.
struct Tally {
  int value = 0;
  int* copies = nullptr;

  Tally(int v, int* c) : value(v), copies(c) {}
  // Copy construction and copy assignment count, moves do not. The counter lives outside and is
  // shared by the copies, so the pointer must not be null when a Tally is copied.
  Tally(const Tally& other) : value(other.value), copies(other.copies) { ++*copies; }
  Tally(Tally&&) noexcept = default;
  Tally& operator=(const Tally& other) {
    value = other.value;
    copies = other.copies;
    ++*copies;
    return *this;
  }
  Tally& operator=(Tally&&) noexcept = default;
};

class CheckedAdd final : public Reducer<Tally> {
 public:
  CommandType command_type() const override { return {"add"}; }
  // True is a promise to the store: check refuses whatever apply would refuse, without touching
  // the state, so apply may work on the live state instead of a copy.
  bool checks_before_change() const override { return true; }
  std::expected<void, std::string> check(const Tally&, const CommittedEntry& entry) const override {
    // at() throws when the member is missing, where AddReducer would fall back to 1.
    if (entry.entry.payload.at("by").get<int>() < 0) return std::unexpected(std::string("negative"));
    return {};
  }
  std::expected<void, std::string> apply(Tally& state, const CommittedEntry& entry) override {
    // The check comes before the addition, so a refusal leaves the value as it was even when apply
    // is called directly.
    if (auto checked = check(state, entry); !checked) return checked;
    state.value += entry.entry.payload.at("by").get<int>();
    return {};
  }
  std::expected<void, std::string> invert(Tally& state, const CommittedEntry& entry) override {
    state.value -= entry.entry.payload.at("by").get<int>();
    return {};
  }
};

class RefusingSink final : public PersistenceSink {
 public:
  std::expected<void, PersistenceError> append(const CommittedEntry&) override {
    return std::unexpected(PersistenceError{PersistenceErrorKind::Io, "disk full"});
  }
  std::optional<std::uint64_t> last_persisted() const override { return std::nullopt; }
  std::expected<void, PersistenceError> replace_all(const CommittedEntry&) override { return {}; }
};

JournalEntry add_entry(int by) {
  JournalEntry entry;
  entry.type_ = "add";
  entry.payload = {{"by", by}};
  return entry;
}

TEST(StoreInPlace, ACheckFirstReducerChangesTheStateWithoutACopyAndARefusalChangesNothing) {
  int copies = 0;
  VrelStore<Tally> store(Tally{0, &copies}, nullptr);
  store.register_command_type({{"add"}, true, false});
  store.register_reducer(std::make_unique<CheckedAdd>());
  store.set_journal_failure(JournalFailure::Refuse);
  // Set-up may copy the initial state, so the count starts afresh here.
  copies = 0;

  ASSERT_TRUE(std::holds_alternative<Applied>(store.apply(add_entry(2))));
  EXPECT_EQ(store.state().value, 2);
  EXPECT_EQ(copies, 0);

  // Refused by the check: nothing changed, the number taken back.
  EXPECT_TRUE(std::holds_alternative<Rejected>(store.apply(add_entry(-1))));
  // Refused by the journal after the check passed: still nothing changed.
  store.set_persistence(std::make_unique<RefusingSink>());
  // The 5 passes the check, so only the failed append can stop it. A value of 7 would mean that
  // the change was made before the journal had agreed.
  const ApplyOutcome unkept = store.apply(add_entry(5));
  ASSERT_TRUE(std::holds_alternative<Rejected>(unkept));
  EXPECT_TRUE(std::holds_alternative<JournalWriteFailed>(std::get<Rejected>(unkept).error));
  EXPECT_EQ(store.state().value, 2);
  EXPECT_EQ(store.history().size(), 1u);
  EXPECT_EQ(store.stacks().undo.size(), 1u);
  EXPECT_EQ(copies, 0);

  // Undo still works on a copy.
  store.set_persistence(std::make_unique<MemoryPersistence>());
  ASSERT_TRUE(store.undo());
  EXPECT_EQ(store.state().value, 0);
  // check speaks only for apply. An invert could still refuse halfway, and the copy keeps such a
  // change away from the live state.
  EXPECT_EQ(copies, 1);
}

}  // namespace
}  // namespace vrel
