/*
 * Sends JSON request texts to a DocumentStore and pins what comes back: the result, the exact
 * reason, the sealed or held entry and the document's JSON. In the fixture tests, run() parses a
 * text and passes it to reduce_command, and verdict() shrinks the outcome to one comparable
 * string. GoogleTest builds a new fixture for each test, so store_ starts empty, and the ids,
 * sequence numbers and change counts quoted in a test follow from the order of its commands. Undo,
 * redo, history and journalling are reached through vrel_store(), which changes the same document.
 * The remaining tests check store building and the JSON writers without the fixture.
 */
#include "engine/src/commands/document_store.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"

namespace engine {
namespace {

// Compared as a string, so member order and spacing count. The fixture's store also prints this
// before its first change: controls holds values that were set, not the catalogue's defaults.
constexpr std::string_view kEmptyState =
    R"({"controls":{},"patches":[],"held":{},"sequence":[],"vintage":null,"changes":0})";

// The numbers are minimum, maximum and default. Tests rely on them: a tempo of 10 is clamped to
// 40, and its recorded previous value is 120.
const ControlSpec kStoreControls[] = {
    {"cutoff", 0.0, 1.0, 0.5},
    {"tempo", 40.0, 240.0, 120.0},
};

class DocumentStoreTest : public ::testing::Test {
 protected:
  CommandOutcome run(std::string_view text) {
    auto request = command_request_from_text(text);
    EXPECT_TRUE(request.has_value()) << text;
    // EXPECT_TRUE records a failure but does not return, so an unreadable text falls back to an
    // empty request instead of dereferencing a missing one.
    return reduce_command(store_, request ? std::move(*request) : CommandRequest{});
  }
  // The outcome's result word and its reason, "applied" alone when applied.
  std::string verdict(std::string_view text) {
    const CommandOutcome outcome = run(text);
    switch (outcome.result) {
      case OutcomeResult::Applied:
        return "applied";
      case OutcomeResult::AwaitingConfirmation:
        return "awaiting_confirmation: " + outcome.reason;
      // Leaves the switch for the return below it, which also gives the function a value on the
      // path after the switch.
      case OutcomeResult::Rejected:
        break;
    }
    return "rejected: " + outcome.reason;
  }
  std::string state_json() const { return document_state_json(store_.document()); }

  DocumentStore store_ = DocumentStore::create(kStoreControls);
};

TEST_F(DocumentStoreTest, OutcomesOfATableOfRequests) {
  struct Case {
    std::string_view request;
    std::string_view verdict;
  };
  // The rows run in order against one store, so later rows see earlier effects. The last one is
  // refused although a cord from a to b exists by then, because a cord from b to a is a different
  // cord.
  const Case cases[] = {
      {R"({"type":"panel.set","payload":{"key":"cutoff","value":0.3}})", "applied"},
      {R"({"type":"panel.set","payload":{"value":0.3}})", "rejected: panel.set needs a key"},
      {R"({"type":"panel.set","payload":"cutoff"})", "rejected: panel.set needs a key"},
      {R"({"type":"panel.set","payload":{"key":"drive","value":1}})",
       "rejected: the engine publishes no control drive for this circuit"},
      {R"({"type":"panel.set","payload":{"key":"cutoff","value":"high"}})",
       "rejected: panel.set needs a finite value"},
      {R"({"type":"panel.set","payload":{"key":"cutoff","value":1,"_vrel_journal":{}}})",
       R"(rejected: ReservedJournalSyntax(CommandType("panel.set")))"},
      {R"({"type":"panel.set#undo","payload":{}})",
       R"(rejected: UnknownCommandType(CommandType("panel.set#undo")))"},
      {R"({"type":"param.set","payload":{"key":"cutoff","value":1}})",
       R"(rejected: UnknownCommandType(CommandType("param.set")))"},
      {R"({"type":"vintage.set","payload":[10]})",
       "rejected: vintage.set's payload is not an object"},
      {R"({"type":"vintage.set","payload":{"years":-2}})",
       R"(rejected: ReducerRefused { type_: CommandType("vintage.set"), )"
       R"(reason: "the instrument cannot be younger than new" })"},
      {R"({"type":"vintage.set","payload":{"years":3},"participant":{"kind":"Ai","id":"bot"}})",
       "awaiting_confirmation: vintage.set requires a human and the terminal bot is driven; a "
       "hand must confirm it"},
      {R"({"type":"vintage.set","payload":{"years":3},"participant":{"kind":"User","id":"x"}})",
       "applied"},
      {R"({"type":"sequence.set","payload":null})",
       "rejected: sequence.set's payload is not an object"},
      {R"({"type":"sequence.set","payload":{"steps":[[60]]}})", "applied"},
      {R"({"type":"note.on","payload":{"note":60},"participant":{"kind":"Ai","id":"bot"}})",
       "applied"},
      {R"({"type":"note.off","payload":{"note":200}})",
       R"(rejected: ReducerRefused { type_: CommandType("note.off"), )"
       R"(reason: "note 200 is not a MIDI note number" })"},
      {R"({"type":"patch.connect","payload":{"from":"a","to":"b"}})", "applied"},
      {R"({"type":"patch.disconnect","payload":{"from":"b","to":"a"}})",
       R"(rejected: ReducerRefused { type_: CommandType("patch.disconnect"), )"
       R"(reason: "there is no patch from b to a to disconnect" })"},
  };
  std::uint64_t applied = 0;
  for (const Case& c : cases) {
    // Taken before the request runs, so that a refused or waiting command can be shown to leave
    // the whole document text as it was.
    const std::string before = state_json();
    const std::string got = verdict(c.request);
    EXPECT_EQ(got, c.verdict) << c.request;
    if (got == "applied") {
      ++applied;
    } else {
      EXPECT_EQ(state_json(), before) << c.request;
    }
  }
  // Every request counts; only applied ones are numbered, without gaps.
  EXPECT_EQ(store_.command_count(), std::size(cases));
  // Numbers start at 0: the five applied rows take 0 to 4, which leaves 5 as the next.
  EXPECT_EQ(store_.next_seq(), applied);
  EXPECT_EQ(store_.document().changes, applied);
  // Must be an ASSERT, since the next line indexes the list. The held entry is the Ai's
  // vintage.set; the person's own vintage.set, applied in the row after it, does not clear it.
  ASSERT_EQ(store_.pending().size(), 1u);
  EXPECT_EQ(store_.pending()[0].type_, "vintage.set");
}

TEST_F(DocumentStoreTest, ExactOutcomeTextsOfAPanelSetClampedAndItsRejection) {
  ASSERT_EQ(verdict(R"({"type":"panel.set","payload":{"key":"cutoff","value":0.25}})"),
            "applied");
  // The control's maximum is 1.0, so 5 is stored as 1.0 while the payload keeps 5.0 under "asked"
  // and the earlier 0.25 under "previous". This is the second command with ts 0, hence the id
  // ending in 2, and the second applied, hence seq 1.
  const CommandOutcome outcome = run(R"({"type":"panel.set","payload":{"key":"cutoff","value":5}})");
  EXPECT_EQ(command_result_json(outcome),
            R"({"result":"applied","sealed":{"command":{"id":"00000000000000000000000002",)"
            R"("type_":"panel.set","participant":{"kind":"User","id":"hand"},"ts":0,)"
            R"("reversible":true,"caused_by":null,"payload":{"asked":5.0,"key":"cutoff",)"
            R"("previous":0.25,"value":1.0}},"seq":1},"state":{"controls":{"cutoff":1.0},)"
            R"("patches":[],"held":{},"sequence":[],"vintage":null,"changes":2}})");
  const CommandOutcome refused = run(R"({"type":"note.off","payload":{}})");
  // The expected state is built from the earlier outcome's copy, because a refusal must report the
  // document as the last applied command left it.
  EXPECT_EQ(command_result_json(refused),
            R"({"result":"rejected","reason":"ReducerRefused { type_: CommandType(\"note.off\"), )"
            R"(reason: \"the payload carries no finite number note\" }","state":)" +
                document_state_json(outcome.state) + "}");
}

TEST_F(DocumentStoreTest, ExactAwaitingTextCarriesTheEntryAndTheUnchangedState) {
  // The id arrives in lower case and is written in upper case, while ts and caused_by pass
  // through. "reversible" is not in the request and comes out true for this type. A held entry has
  // no seq, and its "previous" is null because no vintage was set before.
  const CommandOutcome outcome = run(
      R"({"type":"vintage.set","payload":{"years":1},"participant":{"kind":"Ai","id":"t1"},)"
      R"("id":"01arz3ndektsv4rrffq69g5fav","ts":7,"caused_by":"c"})");
  EXPECT_EQ(command_result_json(outcome),
            R"({"result":"awaiting_confirmation","cmd":{"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV",)"
            R"("type_":"vintage.set","participant":{"kind":"Ai","id":"t1"},"ts":7,)"
            R"("reversible":true,"caused_by":"c","payload":{"previous":null,"years":1}},)"
            R"("reason":"vintage.set requires a human and the terminal t1 is driven; a hand )"
            R"(must confirm it","state":)" +
                std::string(kEmptyState) + "}");
}

TEST_F(DocumentStoreTest, PanelSetPreviousIsTheStoredValueOrTheDefault) {
  CommandOutcome first = run(R"({"type":"panel.set","payload":{"key":"tempo","value":10}})");
  ASSERT_TRUE(first.sealed);
  // Nothing is stored for tempo yet, so "previous" is the default 120, and 10 is raised to the
  // minimum 40. Comparing parsed JSON leaves member order out of it.
  EXPECT_EQ(first.sealed->entry.payload,
            nlohmann::json::parse(R"({"key":"tempo","value":40.0,"asked":10.0,"previous":120.0})"));
  CommandOutcome second = run(R"({"type":"panel.set","payload":{"key":"tempo","value":90}})");
  ASSERT_TRUE(second.sealed);
  // The previous value is the clamped 40 that was stored, not the 10 that was asked for.
  EXPECT_EQ(second.sealed->entry.payload["previous"], 40.0);
}

TEST_F(DocumentStoreTest, IdsAreTakenFromUlidTextsOrMadeFromTimeAndCount) {
  const auto id_of = [&](std::string_view text) {
    const CommandOutcome outcome = run(text);
    EXPECT_TRUE(outcome.sealed.has_value()) << text;
    // The expectation above does not stop the test, so a missing sealed entry yields an empty
    // string here instead of being dereferenced.
    return outcome.sealed ? outcome.sealed->entry.id.to_string() : std::string();
  };
  // With no id and no ts, the time part is zero and the low part is the command count, here 1.
  EXPECT_EQ(id_of(R"({"type":"note.on","payload":{"note":1}})"), "00000000000000000000000001");
  // The same ts twice: the count in the low half keeps them apart.
  const std::string a = id_of(R"({"type":"note.on","payload":{"note":1},"ts":1000})");
  const std::string b = id_of(R"({"type":"note.on","payload":{"note":1},"ts":1000})");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 10), b.substr(0, 10));  // the time field
  // An id text that is not a ULID does not refuse the command; an id is made instead. This is the
  // fourth command and has no ts, so the result is zero time and count 4.
  EXPECT_EQ(id_of(R"({"type":"note.on","payload":{"note":1},"id":"not-a-ulid"})"),
            "00000000000000000000000004");
  EXPECT_EQ(id_of(R"({"type":"note.on","payload":{"note":1},"id":"01arz3ndektsv4rrffq69g5fav"})"),
            "01ARZ3NDEKTSV4RRFFQ69G5FAV");
}

TEST_F(DocumentStoreTest, ReversibleDefaultsByTypeAndOnlyReversibleTypesAreUndoable) {
  ASSERT_EQ(verdict(R"({"type":"note.on","payload":{"note":60}})"), "applied");
  ASSERT_EQ(verdict(R"({"type":"note.on","payload":{"note":61},"reversible":true})"), "applied");
  ASSERT_EQ(verdict(R"({"type":"panel.set","payload":{"key":"cutoff","value":0.7}})"), "applied");
  ASSERT_EQ(verdict(R"({"type":"patch.connect","payload":{"from":"o","to":"i"}})"), "applied");
  const auto& history = store_.vrel_store().history();
  // Notes go into the history like the other commands, even though they do not reach the undo list
  // checked below.
  ASSERT_EQ(history.size(), 4u);
  EXPECT_FALSE(history[0].entry.reversible);
  EXPECT_TRUE(history[1].entry.reversible);  // carried as asked
  // The type's flag decides the lists, not the entry's.
  const auto& undo = store_.vrel_store().stacks().undo;
  ASSERT_EQ(undo.size(), 2u);
  EXPECT_EQ(undo[0].entry.type_, "panel.set");
  EXPECT_EQ(undo[1].entry.type_, "patch.connect");

  DocumentVrelStore& vrel = store_.vrel_store();
  // Undo works from the newest entry back: this call removes the cord, and the next one resets the
  // cutoff.
  ASSERT_TRUE(vrel.undo());
  ASSERT_TRUE(vrel.undo());
  EXPECT_TRUE(store_.document().patches.empty());
  // The undo writes the recorded previous value, so the control stays in the map holding 0.5. Were
  // the key erased instead, at() would throw.
  EXPECT_EQ(store_.document().controls.at("cutoff"), 0.5);  // back to the default as "previous"
  EXPECT_EQ(vrel.stacks().redo.size(), 2u);
  // The entry undone last is redone first, so the cutoff returns to 0.7 while the patch.connect
  // stays on the redo list.
  ASSERT_TRUE(vrel.redo());
  EXPECT_EQ(store_.document().controls.at("cutoff"), 0.7);
  // A new command empties the redo list.
  ASSERT_EQ(verdict(R"({"type":"sequence.set","payload":{"steps":[[50]]}})"), "applied");
  EXPECT_TRUE(vrel.stacks().redo.empty());
  // Takes back the sequence.set, whose previous sequence was empty.
  ASSERT_TRUE(vrel.undo());
  EXPECT_TRUE(store_.document().sequence.empty());
  EXPECT_EQ(store_.document().changes, 9u);  // five applies, three undos, a redo
}

TEST_F(DocumentStoreTest, VintageUndoRestoresThePreviousVintage) {
  ASSERT_EQ(verdict(R"({"type":"vintage.set","payload":{"years":5,"climate":"dry",)"
                    R"("trims":{"cutoff":{"scale":1.2}}}})"),
            "applied");
  // Names the years alone, yet undoing it must bring back the climate and trims of the earlier
  // vintage as well, so the whole earlier record has to be kept.
  ASSERT_EQ(verdict(R"({"type":"vintage.set","payload":{"years":9}})"), "applied");
  // Hours and seed were left out of the first command, so they are expected at their defaults of
  // 0.
  const Vintage first{5.0, 0.0, "dry", 0, {{"cutoff", Trim{1.2, 0.0}}}};
  ASSERT_TRUE(store_.vrel_store().undo());
  EXPECT_EQ(store_.document().vintage, first);
  // There was no vintage before the first command, so this undo ends with none at all, not with a
  // vintage of zeros.
  ASSERT_TRUE(store_.vrel_store().undo());
  EXPECT_FALSE(store_.document().vintage.has_value());
}

TEST_F(DocumentStoreTest, HeldConfirmationsAreBoundedAndTheRestRefused) {
  const std::string ai =
      R"({"type":"vintage.set","payload":{"years":1},"participant":{"kind":"Ai","id":"bot"}})";
  // Fills the list exactly to its limit; each of these must still be accepted for waiting. ASSERT
  // stops at the first that is not, since the later checks depend on a full list.
  for (std::size_t i = 0; i < kPendingConfirmationLimit; ++i) {
    ASSERT_EQ(run(ai).result, OutcomeResult::AwaitingConfirmation) << i;
  }
  // The reason spells out 64, so a change to kPendingConfirmationLimit must be matched in this
  // text.
  EXPECT_EQ(verdict(ai),
            "rejected: vintage.set requires a human and 64 commands already await confirmation; "
            "no more are held until a hand confirms them");
  EXPECT_EQ(store_.pending().size(), kPendingConfirmationLimit);
  // A person is never held, and others' commands go on.
  EXPECT_EQ(verdict(R"({"type":"vintage.set","payload":{"years":1}})"), "applied");
  // Comes from a driven terminal while the list is full, and is applied because note.on needs no
  // confirmation.
  EXPECT_EQ(verdict(R"({"type":"note.on","payload":{"note":1},"participant":{"kind":"Ai","id":"b"}})"),
            "applied");
}

TEST_F(DocumentStoreTest, AHistoryOfManyCommandsIsFoldedIntoOneSnapshot) {
  // Every note and every automated control adds to the history; nothing
  // reads it back, so a long session must not grow it without end.
  const std::string set_cutoff = R"({"type":"panel.set","payload":{"key":"cutoff","value":0.25}})";
  ASSERT_EQ(verdict(set_cutoff), "applied");
  // Starts at 1 because the panel.set above is already one entry, so the loop ends with exactly
  // kDocumentHistoryLimit of them. Odd steps send note.on and even steps note.off: 1 on, 2 off, 3
  // on. Since i % 100 keeps the parity of i, the note.off commands name notes that were never
  // held, and they must still be applied.
  for (std::size_t i = 1; i < kDocumentHistoryLimit; ++i) {
    const std::string note = std::to_string(i % 100);
    ASSERT_EQ(run(R"({"type":"note.)" + std::string(i % 2 != 0 ? "on" : "off") +
                  R"(","payload":{"note":)" + note + "}}")
                  .result,
              OutcomeResult::Applied);
  }
  const auto& vrel = store_.vrel_store();
  // Reaching the limit does not fold anything yet; it is the next command that does.
  ASSERT_EQ(vrel.history().size(), kDocumentHistoryLimit);
  // Only the panel.set is listed for undo, as note commands do not enter the list.
  ASSERT_EQ(vrel.stacks().undo.size(), 1u);
  const std::string before = state_json();

  // Goes past the limit: the full history becomes one snapshot, followed by this command. Note 64
  // is even, so the loop never turned it on, and finding it held at the end proves that this
  // command took effect.
  ASSERT_EQ(verdict(R"({"type":"note.on","payload":{"note":64}})"), "applied");
  ASSERT_EQ(vrel.history().size(), 2u);
  // The local variable vrel does not get in the way of the namespace here, because a name before
  // :: is looked up among namespaces and types only.
  const vrel::CommittedEntry& snapshot = vrel.history()[0];
  EXPECT_EQ(snapshot.entry.type_, "state.replace");
  // The snapshot carries the number of the last entry it replaces. The first entry was 0, so a
  // full history ends at the limit minus one.
  EXPECT_EQ(snapshot.seq, kDocumentHistoryLimit - 1);
  // The snapshot holds the document as it stood before the new note, so replaying the note on top
  // of it does not count it twice.
  EXPECT_EQ(snapshot.entry.payload.at("state"), nlohmann::json::parse(before));
  EXPECT_EQ(vrel.history()[1].seq, kDocumentHistoryLimit);  // the numbering goes on
  // The folded panel.set can no longer be undone, though its value stays in the document.
  EXPECT_TRUE(vrel.stacks().undo.empty());
  // The document itself is untouched by the fold.
  EXPECT_EQ(store_.document().controls.at("cutoff"), 0.25);
  EXPECT_EQ(store_.document().held.count(64), 1u);
}

// A journal whose append fails with a fixed error, while replace_all reports success. The text
// "disk full" comes back inside the refusal reason, which shows that the error is passed on.
class FailingJournal final : public vrel::PersistenceSink {
 public:
  std::expected<void, vrel::PersistenceError> append(const vrel::CommittedEntry&) override {
    return std::unexpected(vrel::PersistenceError{vrel::PersistenceErrorKind::Io, "disk full"});
  }
  std::optional<std::uint64_t> last_persisted() const override { return std::nullopt; }
  std::expected<void, vrel::PersistenceError> replace_all(const vrel::CommittedEntry&) override {
    return {};
  }
};

TEST_F(DocumentStoreTest, ACommandTheJournalCouldNotKeepIsNotApplied) {
  ASSERT_EQ(verdict(R"({"type":"panel.set","payload":{"key":"cutoff","value":0.7}})"), "applied");
  // Installed after one command has been applied, so there is an entry to undo and a known state
  // to compare with. The store takes ownership of the journal.
  store_.vrel_store().set_persistence(std::make_unique<FailingJournal>());
  const std::string before = state_json();
  EXPECT_EQ(verdict(R"({"type":"note.on","payload":{"note":60}})"),
            R"(rejected: JournalWriteFailed { type_: CommandType("note.on"), )"
            R"(reason: "io error: disk full" })");
  EXPECT_EQ(state_json(), before);
  EXPECT_EQ(store_.vrel_store().history().size(), 1u);
  // The failed command uses up no number: the one applied command took 0, and 1 is still free.
  EXPECT_EQ(store_.next_seq(), 1u);
  // Nor is an undo whose journal record is lost.
  EXPECT_FALSE(store_.vrel_store().undo());
  EXPECT_EQ(store_.document().controls.at("cutoff"), 0.7);
  // The entry stays on the undo list after the failed undo, matching the document, which still
  // holds 0.7.
  EXPECT_EQ(store_.vrel_store().stacks().undo.size(), 1u);
}

TEST(DocumentStoreBuild, CatalogueAndJacksKeepTheLastOfEachName) {
  // The two entries differ in maximum and default, so a maximum of 10 can only come from the
  // second.
  const ControlSpec controls[] = {{"x", 0, 1, 0.2}, {"x", 0, 10, 5}};
  DocumentStore store = DocumentStore::create(controls);
  ASSERT_NE(store.find_control("x"), nullptr);
  EXPECT_EQ(store.find_control("x")->max, 10.0);
  EXPECT_EQ(store.find_control("y"), nullptr);

  // The flag is true for an output. "out" is listed first as an input and then as an output, and
  // the later entry decides.
  const JackSpec jacks[] = {{"out", false}, {"in", false}, {"out", true}, {"out2", true}};
  store.set_jacks(jacks);
  EXPECT_EQ(store.find_jack("out"), JackDirection::Output);
  EXPECT_EQ(store.find_jack("in"), JackDirection::Input);
  EXPECT_EQ(store.domains(), command_domain_table());

  const auto run = [&](std::string_view payload) {
    auto request = command_request_from_text(R"({"type":"patch.connect","payload":)" +
                                             std::string(payload) + "}");
    // The request is dereferenced unchecked, so the payload passed in must be readable JSON.
    const CommandOutcome outcome = reduce_command(store, std::move(*request));
    return outcome.result == OutcomeResult::Applied ? std::string("applied") : outcome.reason;
  };
  // Once jacks are set, a cord's ends are checked by name and direction. The fixture sets none,
  // which is why its table can connect "a" to "b".
  EXPECT_EQ(run(R"({"from":"out","to":"in"})"), "applied");
  EXPECT_EQ(run(R"({"to":"in"})"), "patch.connect needs a from");
  EXPECT_EQ(run(R"({"from":"out"})"), "patch.connect needs a to");
  EXPECT_EQ(run(R"({"from":"nowhere","to":"in"})"), "the instrument has no jack nowhere to patch");
  EXPECT_EQ(run(R"({"from":"out","to":"nowhere"})"), "the instrument has no jack nowhere to patch");
  // Both ends are the wrong way round, and the message names "in": the source is checked before
  // the destination.
  EXPECT_EQ(run(R"({"from":"in","to":"out"})"),
            "a cord runs from an output to an input: in is an input");
  EXPECT_EQ(run(R"({"from":"out","to":"out2"})"),
            "a cord runs from an output to an input: out2 is an output");
}

TEST(DocumentStoreBuild, AnEmptyCatalogueRefusesEveryPanelSet) {
  DocumentStore store = DocumentStore::create({});
  auto request = command_request_from_text(R"({"type":"panel.set","payload":{"key":"a","value":1}})");
  // Without a catalogue entry there is no range to clamp to, so even a finite value is refused and
  // the state stays empty.
  const CommandOutcome outcome = reduce_command(store, std::move(*request));
  EXPECT_EQ(outcome.reason, "the engine publishes no control a for this circuit");
  EXPECT_EQ(command_result_json(outcome),
            R"({"result":"rejected","reason":"the engine publishes no control a for this circuit",)"
            R"("state":)" + std::string(kEmptyState) + "}");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(DocumentJson, EmptyDocumentAndRecordForms) {
  InstrumentDocument doc;
  EXPECT_EQ(document_state_json(doc), kEmptyState);
  // JSON has no infinity, so b is written as null. The output is in key order, not in the order
  // given here.
  doc.controls = {{"b", std::numeric_limits<double>::infinity()}, {"a", 64.0}};
  // The keys are ordered as numbers, 7 before 60; ordered as text, "60" would come first.
  doc.held = {{60, 0.5}, {7, 1.0}};
  doc.patches = {{"x", "y"}, {"a", "z"}};
  // The climate ends in a real newline, which the writer must turn into the escape seen in the raw
  // string below. With no trims, the "trims" member is left out.
  doc.vintage = Vintage{2.0, 0.5, "sea\n", 3, {}};
  EXPECT_EQ(document_state_json(doc),
            R"({"controls":{"a":64.0,"b":null},"patches":[["a","z"],["x","y"]],)"
            R"("held":{"7":1.0,"60":0.5},"sequence":[],)"
            R"("vintage":{"years":2.0,"hours":0.5,"climate":"sea\n","seed":3},"changes":0})");
  doc.vintage->trims["cut"] = Trim{1.5, -0.25};
  EXPECT_NE(document_state_json(doc).find(R"("seed":3,"trims":{"cut":{"scale":1.5,"offset":-0.25}}})"),
            std::string::npos);
  // This form goes through nlohmann::json, which sorts its keys, so "offset" precedes "scale" here
  // while the state text above has them the other way round.
  EXPECT_EQ(common::to_json_text(vintage_to_json(doc.vintage)),
            R"({"climate":"sea\n","hours":0.5,"seed":3,"trims":{"cut":{"offset":-0.25,"scale":1.5}},)"
            R"("years":2.0})");
  EXPECT_EQ(vintage_to_json(std::nullopt), nullptr);
  EXPECT_EQ(common::to_json_text(steps_to_json({StoredStep{60.0, true, false, 0.0}})),
            R"([{"accent":true,"note":60.0,"slide":false,"value":0.0}])");
  EXPECT_EQ(common::to_json_text(float_triples_to_json({{1.0, std::nan(""), 3.5}})),
            "[[1.0,null,3.5]]");
  // The largest 64-bit value must stay an integer; as a double it would round up to
  // 18446744073709551616.
  EXPECT_EQ(common::to_json_text(u64_list_to_json({0, 18446744073709551615u})),
            "[0,18446744073709551615]");
  // The records read back what they wrote.
  const auto read_back = vintage_from_json(vintage_to_json(doc.vintage));
  ASSERT_TRUE(read_back.has_value());
  EXPECT_EQ(*read_back, *doc.vintage);
}

TEST(DocumentJson, AWrittenEntryReadsBackAsTheSameRequest) {
  vrel::JournalEntry entry;
  entry.id = *common::Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");
  entry.type_ = "panel.set";
  // The quote inside the id checks that the writer escapes strings.
  entry.participant = {vrel::ParticipantKind::Ai, "t\"1"};
  entry.ts = 42;
  entry.reversible = true;
  entry.caused_by = "01ARZ3NDEKTSV4RRFFQ69G5FAA";
  // The members are given out of order to show that the payload is written with sorted keys. The 1
  // stays an integer in the text.
  entry.payload = nlohmann::json::parse(R"({"value":1,"key":"cutoff"})");
  std::string text;
  common::JsonWriter writer(text);
  writer.begin_object();
  // Writes a named member, so an object must already be open in the writer.
  write_journal_entry(writer, "cmd", entry);
  writer.end_object();
  EXPECT_EQ(text,
            R"({"cmd":{"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","type_":"panel.set",)"
            R"("participant":{"kind":"Ai","id":"t\"1"},"ts":42,"reversible":true,)"
            R"("caused_by":"01ARZ3NDEKTSV4RRFFQ69G5FAA","payload":{"key":"cutoff","value":1}}})");
  // The written entry names its type "type_", whereas the requests in the tests above use "type";
  // the reader has to accept this form too for the round trip to work.
  const auto request = command_request_from_json(nlohmann::json::parse(text)["cmd"]);
  ASSERT_TRUE(request.has_value()) << request.error().message;
  const CommandRequest expected{"panel.set", entry.payload, entry.participant,
                                "01ARZ3NDEKTSV4RRFFQ69G5FAV", 42, true, entry.caused_by};
  EXPECT_EQ(*request, expected);
}

}  // namespace
}  // namespace engine
