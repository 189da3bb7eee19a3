// The host journal of an engine whose product registered a table: what rows
// cost against the budget, compaction, stepping, the History it reports and
// what a refused command leaves behind.

#include "host/journal.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "host/host_engine.h"
#include "host/tests/learn_product.h"
#include "host/tests/log_capture.h"
#include "host/tests/test_product_table.h"

namespace host {
namespace {

using nlohmann::json;
using testing::TableEngine;
using testing::TableProduct;
using testing::LogCapture;
using testing::TestProductHook;

// A payload whose compact text is exactly `bytes` long (at least 29).
json padded_layer(std::size_t bytes, json set = json::object(), json prev = json::object()) {
  // Measures the text with an empty pad, then fills the rest with 'x', which JSON never escapes,
  // so each character adds exactly one byte. With empty set and prev the bare text is 29 bytes, so
  // asking for 100 gives a pad of 71. A non-empty set or prev raises the minimum, and a request
  // below it would wrap the unsigned subtraction.
  json payload{{"pad", ""}, {"prev", std::move(prev)}, {"set", std::move(set)}};
  const std::size_t bare = common::json_text_size(payload);
  payload["pad"] = std::string(bytes - bare, 'x');
  return payload;
}

// Works like padded_layer, but the bare text {"note":""} takes 11 bytes, so that is the smallest
// size it can produce.
json padded_note(std::size_t bytes) {
  json payload{{"note", ""}};
  payload["note"] = std::string(bytes - common::json_text_size(payload), 'x');
  return payload;
}

// Gives each test its own engine with a registered table, plus a count of the change events that
// engine publishes. Tests that lower the limits do so through t_.table(), so the change goes
// through the same table the engine found.
class JournalTest : public ::testing::Test {
 protected:
  // Starts from the default limits and overrides two. The row limit defaults to 4000 so that a
  // test about bytes is not cut short by the number of rows.
  JournalLimits limits_with(std::uint64_t budget, std::uint64_t max_rows = 4000) {
    JournalLimits limits;
    limits.resident_budget = budget;
    limits.max_rows = max_rows;
    return limits;
  }
  HostEngine& engine() { return *t_.engine; }
  // Sets "lin" as an undoable edit and returns the row's sequence number. A refused set makes
  // value() throw, which fails the test at that point.
  std::uint64_t set(double lin) { return engine().set_param("lin", lin, Source::Ui).value(); }
  // Counts rows in the store, not undoable commands: the rows that undo and redo append are
  // included, and so is the row that compaction writes.
  std::size_t store_rows() { return engine().history_length(); }
  int events_heard() const { return *events_; }

  TableEngine t_;
  // Must stay declared below t_, because members initialise in declaration order and this
  // initialiser uses t_.engine. The listener holds its own share of the counter, so the int stays
  // alive until the listener is gone, even though events_ is destroyed before t_.
  std::shared_ptr<int> events_ = [this] {
    auto count = std::make_shared<int>(0);
    t_.engine->add_listener([count](const ChangeEvent&) { ++*count; }, true);
    return count;
  }();
};

TEST_F(JournalTest, TheEngineFindsItsTableAndAsksForTheHookOnce) {
  EXPECT_TRUE(engine().active());
  EXPECT_EQ(engine().product_table(), t_.scoped.shared());
  // The fixture has built one engine so far, so one hook is expected. This has to be read before
  // further engines are created from the same table below.
  EXPECT_EQ(t_.table().hooks_made(), 1u);
  EXPECT_EQ(t_.hook().engine().get(), t_.engine.get());

  // Another product's engine finds no table; a table whose hook is none
  // leaves its engine inactive.
  testing::LearnProduct other;
  EXPECT_FALSE(HostEngine::create(other.descriptor, PluginFormat::Vst3, {})->active());
  // The switch matters for engines created from here on. The new engine still finds its table, so
  // having a product table and being active are two separate conditions.
  t_.table().set_make_hooks(false);
  const auto hookless = HostEngine::create(t_.product.descriptor, PluginFormat::Vst3, {});
  EXPECT_NE(hookless->product_table(), nullptr);
  EXPECT_FALSE(hookless->active());
}

TEST_F(JournalTest, AReversibleRowCostsTwiceItsPayloadAndItsRowCostRecordsThePayload) {
  struct Case {
    std::string type;
    json payload;
    bool reversible;
    std::uint64_t cost;
  };
  const std::vector<Case> cases = {
      {"layer.init", padded_layer(100), true, 200},
      {"meter.note", padded_note(100), false, 100},
  };
  for (const Case& c : cases) {
    // A fresh engine for each case keeps the previous case's row out of the rows and undo_count
    // compared below.
    TableEngine t;
    // Costs are measured as a difference, so the test does not depend on what a new journal
    // already counts as resident.
    const std::uint64_t before = t.engine->journal_state().resident_bytes;
    const auto seq = t.engine->apply_command(c.type, c.payload, c.reversible, Source::Ui);
    ASSERT_TRUE(seq) << c.type << ": " << seq.error();
    const JournalState journal = t.engine->journal_state();
    EXPECT_EQ(journal.resident_bytes - before, c.cost) << c.type;
    if (c.reversible) {
      // The row cost records the payload's 100 bytes, not the 200 charged to the budget; the
      // doubling is applied to the total only.
      EXPECT_EQ(journal.rows, (std::vector<RowCost>{{*seq, 100}})) << c.type;
      EXPECT_EQ(journal.undo_count, 1u);
    } else {
      // A row that cannot be undone still adds to resident_bytes but gets no entry in the row
      // list, so the sum of the listed rows can be lower than the total.
      EXPECT_TRUE(journal.rows.empty()) << c.type;
      EXPECT_EQ(journal.undo_count, 0u);
    }
  }
}

TEST_F(JournalTest, ARowThatCannotFitIsRefusedWithOverLimitBeforeOrAfterCompacting) {
  struct Case {
    const char* name;
    // 0: one byte less than the compacted state row and the new row need.
    std::uint64_t budget;
    std::size_t rows_before;  // reversible 100-byte rows applied first
    bool applied;
    bool compacted;
  };
  const std::vector<Case> cases = {
      // 200 > 150: refused at once, nothing compacted.
      {"cost alone over the budget", 150, 0, false, false},
      // Two rows hold 400, a third does not fit beside them; after
      // compaction (one state row) it does.
      {"fits once compacted", 599, 2, true, true},
      {"compacted and still too large", 0, 2, false, true},
  };
  for (const Case& c : cases) {
    TableEngine t;
    // This is the payload a compaction would store. The padded layers have an empty set, so they
    // leave the state alone and the size measured now still holds after they are applied.
    const std::uint64_t state_row = payload_size(json{{"state", t.engine->current_state().to_json_value()}});
    // Keeps the budgets in the table meaningful. With a state row under 300 bytes, state row plus
    // 200 fits in 599, and the computed budget of state row plus 199 stays below 499, which two
    // rows (400) and a third (200) exceed.
    ASSERT_LT(state_row, 300u) << "the test instrument's state grew";
    for (std::size_t i = 0; i < c.rows_before; ++i) {
      ASSERT_TRUE(t.engine->apply_command("layer.init", padded_layer(100), true, Source::Ui));
    }
    // A zero in the table asks for a budget derived from the state row. At state_row + 199 the new
    // row's 200 bytes fit on their own, so the command is not refused at once, yet they miss by
    // one byte beside the compacted state.
    const std::uint64_t budget = c.budget != 0 ? c.budget : state_row + 199;
    // Lowered only after the earlier rows are in, so that those are accepted under the default
    // limits and just the next command meets the small budget.
    t.table().set_limits(limits_with(budget));
    const std::size_t rows = t.engine->history_length();
    const auto answer = t.engine->apply_command("layer.init", padded_layer(100), true, Source::Ui);
    EXPECT_EQ(answer.has_value(), c.applied) << c.name;
    if (!c.applied) {
      // Both kinds of refusal give the same text, and it quotes the whole budget, not what is left
      // beside the state row.
      EXPECT_EQ(answer.error(), fmt::format("-32021 OverLimit: a layer.init row of 100 bytes costs 200 resident "
                                            "bytes, more than the {} the journal can hold",
                                            budget))
          << c.name;
    }
    const JournalState journal = t.engine->journal_state();
    // The third case expects compacted to be true although its command is refused: the compaction
    // done to make room is kept, and the older undo rows are gone with it.
    EXPECT_EQ(journal.compacted, c.compacted) << c.name;
    if (c.compacted) {
      const std::vector<vrel::CommittedEntry> store = t.engine->applied_commands();
      ASSERT_FALSE(store.empty());
      EXPECT_EQ(store.front().entry.type_, "state.replace") << c.name;
      EXPECT_EQ(store.size(), c.applied ? 2u : 1u) << c.name;
      // The state row cannot be undone, so it is charged once, while the new reversible row is
      // charged 2 * 100.
      EXPECT_EQ(journal.resident_bytes, state_row + (c.applied ? 200 : 0)) << c.name;
    } else {
      EXPECT_EQ(t.engine->history_length(), rows) << c.name;
    }
  }
}

TEST_F(JournalTest, AtMaxRowsTheNextCommandFirstCompactsAndIsThenTheSecondRow) {
  LogCapture log;
  t_.table().set_limits(limits_with(16'777'216, 5));
  // Five edits from 0.1 to 0.5 fill the journal to its limit of 5 without compacting; the limit is
  // acted on when the next command arrives.
  for (int i = 0; i < 5; ++i) set(0.1 * (i + 1));
  ASSERT_EQ(store_rows(), 5u);
  const std::uint64_t seq = set(0.9);
  const std::vector<vrel::CommittedEntry> store = engine().applied_commands();
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(store[0].entry.type_, "state.replace");
  EXPECT_EQ(store[0].entry.participant.id, "host");
  EXPECT_FALSE(store[0].entry.reversible);
  // The compacted state is the one before the new command, 0.5 and not 0.9. The new edit follows
  // as its own row, which is what keeps it undoable.
  EXPECT_DOUBLE_EQ(store[0].entry.payload["state"]["params"]["lin"].get<double>(), 0.5);
  EXPECT_EQ(store[1].seq, seq);
  const History history = engine().history();
  EXPECT_EQ(history.undo, 1u);
  ASSERT_TRUE(history.journal);
  EXPECT_TRUE(history.journal->compacted);
  EXPECT_EQ(history.journal->oldest_seq, store[0].seq);
  const auto compacted = log.with_message("journal compacted");
  ASSERT_EQ(compacted.size(), 1u);
  EXPECT_EQ(compacted[0].target, "trelk_plugin_host::journal");
  EXPECT_EQ(compacted[0].fields.at("instance"), engine().instance_id());
  // The log reports the five rows that were folded together, while its "bytes" figure equals the
  // budget set above, not the bytes in use.
  EXPECT_EQ(compacted[0].numbers.at("commands"), 5);
  EXPECT_EQ(compacted[0].numbers.at("bytes"), 16'777'216);
  // The compaction row cannot be undone: one undo, then nothing.
  EXPECT_TRUE(engine().undo());
  EXPECT_EQ(engine().undo(), std::unexpected(std::string("no command in undo stack")));
}

TEST_F(JournalTest, TwoUndosAndARedoKeepTheRowListsCountsBytesAndTipInStep) {
  const std::uint64_t a = set(0.1);
  const std::uint64_t b = set(0.2);
  const std::uint64_t c = set(0.3);
  // The state before any undo, with "lin" at 0.3. The journal is expected to keep exactly this as
  // its tip while rows are undone.
  const PluginState head = engine().current_state();
  const JournalState applied = engine().journal_state();
  ASSERT_EQ(applied.rows.size(), 3u);

  ASSERT_TRUE(engine().undo());
  ASSERT_TRUE(engine().undo());
  JournalState j = engine().journal_state();
  EXPECT_EQ(j.rows, (std::vector<RowCost>{applied.rows[0]}));
  // Undone rows are pushed at the back: the third edit was undone first, then the second. The next
  // redo therefore takes the last element, which is the second edit.
  EXPECT_EQ(j.redo_rows, (std::vector<RowCost>{applied.rows[2], applied.rows[1]}));
  EXPECT_EQ(j.undo_count, 1u);
  EXPECT_EQ(j.redo_count, 2u);
  ASSERT_TRUE(j.tip);
  EXPECT_EQ(*j.tip, head);
  EXPECT_DOUBLE_EQ(engine().current_state().params.at("lin"), 0.1);
  // Each undo row is paid for by its payload size.
  const std::vector<vrel::CommittedEntry> store = engine().applied_commands();
  // Undo appends to the store and removes nothing: three edits and two undo rows make five.
  ASSERT_EQ(store.size(), 5u);
  EXPECT_EQ(store[3].entry.type_, "param.set#undo");
  // The undone rows stay charged in full, and each undo row adds its payload size once, because it
  // is not itself reversible. Undoing thus increases the bytes in use.
  EXPECT_EQ(j.resident_bytes,
            applied.resident_bytes + payload_size(store[3].entry.payload) + payload_size(store[4].entry.payload));

  ASSERT_TRUE(engine().redo());
  j = engine().journal_state();
  EXPECT_EQ(j.redo_rows, (std::vector<RowCost>{applied.rows[2]}));
  // The redone row returns under its original sequence number, not under that of the row the redo
  // appended to the store.
  EXPECT_EQ(j.rows.back().seq, b);
  EXPECT_TRUE(j.tip) << "one row is still undone";
  ASSERT_TRUE(engine().redo());
  j = engine().journal_state();
  EXPECT_TRUE(j.redo_rows.empty());
  // With nothing left to redo the current state is the tip, so the journal no longer keeps a
  // separate copy.
  EXPECT_FALSE(j.tip);
  EXPECT_EQ((std::vector<std::uint64_t>{j.rows[0].seq, j.rows[1].seq, j.rows[2].seq}),
            (std::vector<std::uint64_t>{a, b, c}));
  EXPECT_EQ(engine().current_state(), head);
}

TEST_F(JournalTest, ANewReversibleCommandAfterUndosGivesTheRedoLineUpAndANonReversibleOneKeepsIt) {
  set(0.1);
  set(0.2);
  set(0.3);
  ASSERT_TRUE(engine().undo());
  ASSERT_TRUE(engine().undo());
  const JournalState undone = engine().journal_state();

  ASSERT_TRUE(engine().apply_command("meter.note", json{{"note", "n"}}, false, Source::Ui));
  JournalState j = engine().journal_state();
  // A note cannot be undone, so it does not fork the undo line, and both undone edits can still be
  // redone after it.
  EXPECT_EQ(j.redo_rows, undone.redo_rows);
  EXPECT_EQ(j.redo_count, 2u);

  set(0.7);
  j = engine().journal_state();
  EXPECT_TRUE(j.redo_rows.empty());
  EXPECT_EQ(j.redo_count, 0u);
  // The edit to 0.1, which was never undone, plus the new edit to 0.7. The note between them does
  // not count.
  EXPECT_EQ(j.undo_count, 2u);
  EXPECT_FALSE(j.tip);
}

TEST_F(JournalTest, AStepOfFiveWhereThreeCanBeDoneSucceedsAndPublishesOnce) {
  set(0.1);
  set(0.2);
  set(0.3);
  const int heard = events_heard();
  const std::size_t changes = t_.hook().param_changes().size();
  // Asking for more rows than exist is not an error: the step undoes the three it finds and stops.
  ASSERT_TRUE(Journal::step(engine(), t_.table(), StepDirection::Undo, 5));
  // Listeners hear one event for the whole step, not one for each row undone.
  EXPECT_EQ(events_heard(), heard + 1);
  EXPECT_EQ(engine().journal_state().undo_count, 0u);
  EXPECT_EQ(engine().journal_state().redo_count, 3u);
  EXPECT_DOUBLE_EQ(engine().current_state().params.at("lin"), 0.5);
  // The hook hears once that every parameter may have changed.
  const std::vector<ParamChange> told = t_.hook().param_changes();
  ASSERT_EQ(told.size(), changes + 1);
  EXPECT_EQ(told.back(), ParamChange::all());
}

TEST_F(JournalTest, AStepThatDoesNothingFailsAndPublishesNothing) {
  struct Case {
    StepDirection direction;
    std::uint64_t rows;
    std::string error;
  };
  const std::vector<Case> cases = {
      {StepDirection::Undo, 1, "no command in undo stack"},
      {StepDirection::Redo, 3, "no command in redo stack"},
      {StepDirection::Undo, 0, "nothing to do"},
  };
  // The journal is empty for all three cases. The last one still gets a different message, because
  // a request for zero rows is answered as such rather than as an empty stack.
  for (const Case& c : cases) {
    const int heard = events_heard();
    const JournalState before = engine().journal_state();
    EXPECT_EQ(Journal::step(engine(), t_.table(), c.direction, c.rows), std::unexpected(c.error)) << c.error;
    EXPECT_EQ(events_heard(), heard) << c.error;
    EXPECT_EQ(engine().journal_state(), before) << c.error;
  }
}

TEST_F(JournalTest, AnUndoTheReducerRefusesKeepsItsRowAndTheNextUndoMeetsItAgain) {
  // A "param.set" whose prev names no number cannot be undone.
  ASSERT_TRUE(engine().apply_command("param.set", json{{"key", "lin"}, {"value", 0.25}}, true, Source::Ui));
  // The command was accepted because setting the value needs no prev; the gap only shows when the
  // undo is attempted.
  const JournalState before = engine().journal_state();
  const int heard = events_heard();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto undone = engine().undo();
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error(), "reducer error: reducer failed: param.set has no prev to undo to");
    // The failing row is neither dropped nor skipped, so the second attempt gives the same error.
    // Older rows stay out of reach behind it.
    EXPECT_EQ(engine().journal_state(), before) << attempt;
  }
  EXPECT_EQ(events_heard(), heard);
  EXPECT_DOUBLE_EQ(engine().current_state().params.at("lin"), 0.25);
}

TEST_F(JournalTest, AStepDropsTheLiveOverridesOfTheParametersItMovedOnly) {
  set(0.2);
  ASSERT_TRUE(engine().set_param("freq", 500.0, Source::Ui));
  // Values the host set are live overrides until committed.
  ASSERT_TRUE(engine().set_param("lin", 0.8, Source::Host));
  ASSERT_TRUE(engine().set_param("gain", -12.0, Source::Host));
  // The newest undoable row is the "freq" edit, since the two host values set after it entered no
  // undo row.
  ASSERT_TRUE(Journal::step(engine(), t_.table(), StepDirection::Undo, 1));  // freq back to 1000
  PluginState now = engine().current_state();
  EXPECT_DOUBLE_EQ(now.params.at("freq"), 1000.0);
  EXPECT_DOUBLE_EQ(now.params.at("lin"), 0.8) << "lin did not move: its override stays";
  ASSERT_TRUE(Journal::step(engine(), t_.table(), StepDirection::Undo, 1));  // lin back to 0.5
  now = engine().current_state();
  // The edit being undone had moved "lin" from 0.5 to 0.2. Had the override of 0.8 stayed, it
  // would have hidden the undone value, so it must go together with the row.
  EXPECT_DOUBLE_EQ(now.params.at("lin"), 0.5) << "lin moved: its override went";
  EXPECT_DOUBLE_EQ(now.params.at("gain"), -12.0);
}

TEST_F(JournalTest, WalkingBackAndForthToMaxRowsCompactsAtTheEndOfTheStep) {
  // Two edits and four steps each add one store row, so the sixth row is the last redo. A command
  // compacts before it is added; a step compacts once its own row has reached the limit.
  t_.table().set_limits(limits_with(16'777'216, 6));
  set(0.1);
  set(0.2);
  ASSERT_TRUE(engine().undo());  // 3 rows
  ASSERT_TRUE(engine().redo());  // 4
  ASSERT_TRUE(engine().undo());  // 5
  ASSERT_TRUE(engine().redo());  // 6: compacted
  EXPECT_EQ(store_rows(), 1u);
  EXPECT_TRUE(engine().journal_state().compacted);
  // The redo succeeded, but the compaction that followed took its undo row away. The value itself
  // survives in the compacted state.
  EXPECT_EQ(engine().undo(), std::unexpected(std::string("no command in undo stack")));
  EXPECT_DOUBLE_EQ(engine().current_state().params.at("lin"), 0.2);
}

TEST_F(JournalTest, AHostRestoreStartsTheJournalAfreshAndKeepsCountingBranches) {
  set(0.1);
  set(0.2);
  ASSERT_TRUE(engine().undo());
  PluginState restored = engine().current_state();
  restored.params["lin"] = 0.75;
  ASSERT_TRUE(engine().replace_state(restored));
  const JournalState j = engine().journal_state();
  EXPECT_TRUE(j.rows.empty());
  EXPECT_TRUE(j.redo_rows.empty());
  EXPECT_EQ(j.undo_count, 0u);
  EXPECT_EQ(j.redo_count, 0u);
  // One state row remains, just as after a compaction, yet the flag stays false: the rows went
  // because of the restore, not because a limit was reached.
  EXPECT_FALSE(j.compacted);
  EXPECT_FALSE(j.tip);
  const std::vector<vrel::CommittedEntry> store = engine().applied_commands();
  ASSERT_EQ(store.size(), 1u);
  EXPECT_EQ(j.resident_bytes, payload_size(store[0].entry.payload));
}

TEST_F(JournalTest, TheHistoryJsonCarriesTheJournalsFiguresOnlyWithATable) {
  set(0.1);
  // The oldest sequence number is read from the store instead of being written as a constant, so
  // the expected text does not depend on where numbering starts.
  EXPECT_EQ(common::to_json_text(engine().history().to_json_value()),
            fmt::format(R"({{"compacted":false,"oldest_seq":{},"pinned_at_risk":[],"redo":0,"undo":1}})",
                        engine().applied_commands().front().seq));
  testing::LearnProduct plain;
  const auto without = HostEngine::create(plain.descriptor, PluginFormat::Vst3, {});
  ASSERT_TRUE(without->set_param("a_f_cutoff", 3.0, Source::Ui));
  EXPECT_EQ(common::to_json_text(without->history().to_json_value()), R"({"redo":0,"undo":1})");
}

TEST(JournalHistory, ABookmarkIsAtRiskBelowTheOldestRowOrWhenTheJournalNearsItsLimits) {
  struct Case {
    const char* name;
    std::size_t store_rows;
    std::uint64_t resident;
    std::uint64_t budget;
    std::uint64_t max_rows;
    std::vector<std::uint64_t> at_risk;
  };
  // Store rows numbered 10, 11, ...; Bookmarks at 12 and 5 (5 has left).
  const std::vector<Case> cases = {
      {"roomy", 3, 300, 1'000'000, 4000, {5}},
      {"max_rows - 200 rows", 3, 300, 1'000'000, 203, {5, 12}},
      {"one row short of that", 3, 300, 1'000'000, 204, {5}},
      // 300 + 2 (bookmark texts) + 200 * (300 / 3) = 20302.
      {"bytes reach the budget", 3, 300, 20'302, 4000, {5, 12}},
      {"bytes one short", 3, 300, 20'303, 4000, {5}},
      // The bytes rule needs at least 2 rows.
      {"one row", 1, 300, 100, 4000, {5}},
  };
  // The row rule compares store rows with max_rows - 200: 3 >= 203 - 200 puts both bookmarks at
  // risk, while 3 < 204 - 200 does not. The bytes rule projects 200 more rows at the average size,
  // here 100 bytes each, and trips when the sum reaches the budget.
  for (const Case& c : cases) {
    JournalState journal;
    journal.resident_bytes = c.resident;
    // The bookmarks are given with the higher number first, while the expected lists are
    // ascending, so the result has to be ordered by sequence number and not by bookmark order.
    journal.bookmarks = {Bookmark{"b", "x", 12}, Bookmark{"a", "y", 5}};
    std::vector<vrel::CommittedEntry> rows;
    // Rows are numbered upwards from 10, so three rows end at 12. In the one-row case bookmark 12
    // has no row of its own but is still not at risk, because only numbers below the oldest row
    // count as gone.
    for (std::size_t i = 0; i < c.store_rows; ++i) rows.push_back(vrel::CommittedEntry{{}, 10 + i});
    JournalLimits limits;
    limits.resident_budget = c.budget;
    limits.max_rows = c.max_rows;
    const History history = journal_history(journal, rows, limits);
    ASSERT_TRUE(history.journal);
    EXPECT_EQ(history.journal->oldest_seq, 10u);
    EXPECT_EQ(history.journal->pinned_at_risk, c.at_risk) << c.name;
  }
  // An empty store has no oldest row and reports 0.
  EXPECT_EQ(journal_history(JournalState{}, {}, JournalLimits{}).journal->oldest_seq, 0u);
}

TEST_F(JournalTest, TheJournalListingMarksUndoneObjectsAndLeavesAStringAString) {
  const std::uint64_t a = set(0.1);
  const std::uint64_t b = set(0.2);
  ASSERT_TRUE(engine().undo());
  // Newest comes first. The mark is present only on the undone edit, and the row the undo itself
  // added to the store is not listed.
  EXPECT_EQ(engine().journal_entries(50),
            (std::vector<json>{{{"seq", b}, {"type", "param.set"}, {"text", fmt::format("param.set #{}", b)}, {"undo", true}},
                               {{"seq", a}, {"type", "param.set"}, {"text", fmt::format("param.set #{}", a)}}}));
  EXPECT_EQ(engine().journal_entries(1).size(), 1u);
  // A row rendered as a plain string has no place for the mark, so the undone edit looks like any
  // other.
  t_.hook().set_row_style(TestProductHook::RowStyle::AsString);
  EXPECT_EQ(engine().journal_entries(50),
            (std::vector<json>{fmt::format("param.set #{}", b), fmt::format("param.set #{}", a)}));
  // With a table but no hook there is nobody to render rows.
  t_.table().set_make_hooks(false);
  const auto hookless = HostEngine::create(t_.product.descriptor, PluginFormat::Vst3, {});
  ASSERT_TRUE(hookless->set_param("lin", 0.3, Source::Ui));
  EXPECT_TRUE(hookless->journal_entries(50).empty());
}

// Everything a refused command could have touched.
struct Trace {
  json state;
  std::size_t rows = 0;
  JournalState journal;
  History history;
  std::uint64_t seq = 0;

  // Compares every member, so a field added to Trace is checked for each refused command without
  // further changes.
  bool operator==(const Trace&) const = default;
};

TEST_F(JournalTest, ARefusedCommandOfAnyKindLeavesStateStoreJournalAndCountsAsTheyWere) {
  set(0.1);
  set(0.2);
  // One undo beforehand gives the journal a redo row and a tip. A refused command that wrongly
  // discarded the redo line would then show up in the comparison.
  ASSERT_TRUE(engine().undo());
  struct Case {
    std::string type;
    json payload;
    bool reversible;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"param.set", json{{"key", "nope"}, {"value", 1}}, true, "unknown param nope"},
      // The product's operation writes "freq" before it meets the unknown key.
      {"layer.init", json{{"set", {{"freq", 30.0}, {"nope", 1.0}}}, {"prev", json::object()}}, true,
       "layer.init: no param nope"},
      {"meter.note", json::object(), false, "meter.note needs note"},
      {"cable.connect", json{{"to", "j:in"}}, true, "cable needs from"},
      {"preset.load", json{{"name", "P"}, {"params", {{"lin", 0.9}}}, {"cables", 3}}, true, "preset.load cables"},
      {"doc.apply", json{{"set", {{"freq", 30.0}, {"lin", "loud"}}}}, true, "doc.apply: lin needs a number"},
      {"group",
       json{{"label", "g"},
            {"ops", {{{"type", "param.set"}, {"payload", {{"key", "lin"}, {"value", 0.3}}}}, {{"type", "no.such"}}}}},
       true, "rejected: "},
      {"no.such", json::object(), true, "no.such"},
      {"layer.init", padded_layer(9'000'000), true, "OverLimit"},
  };
  // The cases fail at different depths: an unknown type, a bad payload, an operation that has
  // already written a value, a group whose first member is valid, and a row too large for the
  // default limits at 2 * 9,000,000 bytes. The same comparison holds for all of them, so a partial
  // change must never reach the engine.
  for (const Case& c : cases) {
    const auto trace = [this] {
      return Trace{engine().current_state().to_json_value(), store_rows(), engine().journal_state(),
                   engine().history(), engine().revision()};
    };
    const Trace before = trace();
    const int heard = events_heard();
    const auto answer = engine().apply_command(c.type, c.payload, c.reversible, Source::Ui);
    ASSERT_FALSE(answer) << c.type;
    // Searches for a fragment, since the full message can carry text around the product's own
    // error.
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.type << ": " << answer.error();
    EXPECT_EQ(trace(), before) << c.type;
    EXPECT_EQ(events_heard(), heard) << c.type;
  }
}

TEST_F(JournalTest, TheProductsOperationsAreCommandsButNeverTakeABuiltInNameOver) {
  ASSERT_TRUE(engine().apply_command("layer.init", json{{"set", {{"freq", 30.0}}}, {"prev", {{"freq", 1000.0}}}}, true,
                                     Source::Ui));
  EXPECT_DOUBLE_EQ(engine().current_state().params.at("freq"), 30.0);
  // The undo takes its value from the payload's prev, so the 1000 passed above is what "freq"
  // returns to.
  ASSERT_TRUE(engine().undo());
  EXPECT_DOUBLE_EQ(engine().current_state().params.at("freq"), 1000.0);
  // The table's own "param.set" refuses everything; the built-in one runs.
  ASSERT_TRUE(engine().set_param("lin", 0.4, Source::Ui));
  EXPECT_DOUBLE_EQ(engine().current_state().params.at("lin"), 0.4);
  // A type that is not reversible enters no undo row.
  const std::uint64_t undo = engine().history().undo;
  ASSERT_TRUE(engine().apply_command("meter.note", json{{"note", 7}}, false, Source::Ui));
  EXPECT_EQ(engine().history().undo, undo);
  EXPECT_EQ(engine().current_state().ext["note"], 7);
}

TEST_F(JournalTest, ChangeEventsCarryTheJournalsHistory) {
  std::optional<History> heard;
  engine().add_listener([&heard](const ChangeEvent& event) { heard = event.history; }, true, "history-test");
  set(0.1);
  set(0.2);
  ASSERT_TRUE(engine().undo());
  ASSERT_TRUE(heard);
  // The listener keeps only the latest event. It equals the engine's history read afterwards, so
  // an event has to carry the counts as they stand after the undo: one row to undo and one to
  // redo.
  EXPECT_EQ(*heard, engine().history());
  EXPECT_EQ(heard->undo, 1u);
  EXPECT_EQ(heard->redo, 1u);
  ASSERT_TRUE(heard->journal);
}

TEST_F(JournalTest, LoadingAPresetByNameAsksTheTableNotThePresetList) {
  // The error comes back unchanged to the caller, and a failed load leaves no row in the store.
  EXPECT_EQ(engine().load_preset("Nope"), std::unexpected(std::string("no preset named Nope")));
  EXPECT_EQ(store_rows(), 0u);
}

TEST_F(JournalTest, TheHooksEventHearsTheEditorsNamedEvents) {
  engine().notify_ext_event("macro");
  engine().notify_ext_event("group");
  // Names arrive in the order they were sent.
  EXPECT_EQ(t_.hook().events(), (std::vector<std::string>{"macro", "group"}));
}

}  // namespace
}  // namespace host
