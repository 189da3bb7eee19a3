/*
 * Checks how the journal keeps abandoned redo lines as Branches and saved states as Bookmarks, and
 * how both are limited, listed, rebuilt and restored. The first tests call the limit, label, plan
 * and rebuild functions on hand-built JournalState values, where sizes and seqs can be chosen
 * freely. From the engine section on, a real HostEngine runs the same rules through set_param,
 * undo, set_bookmark, jump_to_bookmark and restore_branch. Row seqs link the two halves: a
 * Bookmark is found by its row's seq, and that row's place in the undo or redo list decides
 * whether a jump steps through the history or loads the saved state.
 */
#include "host/journal_marks.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "host/engine_locked.h"
#include "host/host_engine.h"
#include "host/tests/test_product_table.h"

namespace host {
namespace {

using nlohmann::json;

// The state is filler of an exact length, not JSON, so it suits tests that count bytes and must
// not reach code that parses a state. Label, rows and at_seq keep their defaults.
Branch branch_of(std::uint64_t id, std::size_t bytes) {
  Branch branch;
  branch.id = id;
  branch.state = std::string(bytes, 'b');
  return branch;
}

// The same kind of filler state as in branch_of; only the seq and the length carry meaning, and
// the label stays at its default.
Bookmark bookmark_of(std::uint64_t seq, std::size_t bytes) {
  Bookmark bookmark;
  bookmark.seq = seq;
  bookmark.state = std::string(bytes, 'm');
  return bookmark;
}

// Keeps the list's order, so a comparison checks which Branches are left and also that they still
// stand oldest first.
std::vector<std::uint64_t> branch_ids(const std::vector<Branch>& branches) {
  std::vector<std::uint64_t> ids;
  for (const Branch& branch : branches) ids.push_back(branch.id);
  return ids;
}

// Keeps the order of the list as well; trim_to_budget can change that order, and its test relies
// on seeing it.
std::vector<std::uint64_t> bookmark_seqs(const std::vector<Bookmark>& bookmarks) {
  std::vector<std::uint64_t> seqs;
  for (const Bookmark& bookmark : bookmarks) seqs.push_back(bookmark.seq);
  return seqs;
}

// Gives each row the same cost of 10, since the plans built from these lists are checked for seqs
// and positions, not for bytes.
std::vector<RowCost> costs(std::initializer_list<std::uint64_t> seqs) {
  std::vector<RowCost> rows;
  for (std::uint64_t seq : seqs) rows.push_back({seq, 10});
  return rows;
}

// A committed row with just the seq, type and payload set. Without a payload it gets an empty
// object rather than null.
vrel::CommittedEntry store_row(std::uint64_t seq, std::string type, json payload = json::object()) {
  vrel::CommittedEntry row;
  row.seq = seq;
  row.entry.type_ = std::move(type);
  row.entry.payload = std::move(payload);
  return row;
}

// Only a count of exactly 1 drops the plural letter: 11 ends in the digit 1 and still reads "11
// rows".
TEST(BranchLabel, CountsRowsWithThePluralLetterUnlessOne) {
  const struct {
    std::uint64_t rows;
    std::string_view description;
    std::string_view label;
  } cases[] = {
      {3, "param.set", "3 rows undone at param.set"},
      {2, "param.set", "2 rows undone at param.set"},
      {1, "Cutoff 40%", "1 row undone at Cutoff 40%"},
      {11, "an edit", "11 rows undone at an edit"},
  };
  for (const auto& c : cases) EXPECT_EQ(branch_label(c.rows, c.description), c.label) << c.rows;
}

// Two limits work together, a count and a sum of bytes, and both send the oldest Branch first. The
// nine small states come to 90 bytes, so there only the count can push out id 1.
TEST(BranchLimits, KeepEightAndAtMostEightMebibytes) {
  std::vector<Branch> nine;
  for (std::uint64_t id = 1; id <= 9; ++id) nine.push_back(branch_of(id, 10));
  limit_branches(nine);
  EXPECT_EQ(branch_ids(nine), (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 9}));

  // 8,388,608 bytes exactly still fit; one byte more sends the oldest.
  std::vector<Branch> full = {branch_of(1, 4'194'304), branch_of(2, 4'194'304)};
  // 4,194,304 + 4,194,304 = 8,388,608, which is the limit itself, so nothing goes.
  limit_branches(full);
  EXPECT_EQ(branch_ids(full), (std::vector<std::uint64_t>{1, 2}));
  // The sum is now 8,388,609. Dropping id 1 brings it to 4,194,305, so the trim stops there and
  // the new one-byte Branch stays.
  full.push_back(branch_of(3, 1));
  limit_branches(full);
  EXPECT_EQ(branch_ids(full), (std::vector<std::uint64_t>{2, 3}));
  // The limit for a single state, which is separate from the sum: limit_branches kept states of 4
  // MiB above, so a caller has to check this one before it adds a Branch.
  EXPECT_EQ(kBranchStateLimit, 1'048'576u);
}

// Trimming drops one item at a time and stops as soon as the total fits. Branches go oldest first,
// and Bookmarks are touched only once no Branch is left. Among Bookmarks the lowest seq goes
// first, wherever it stands in the list.
TEST(TrimToBudget, BranchesGoFirstThenTheBookmarkOfTheOldestRow) {
  const struct {
    const char* name;
    std::uint64_t limit;
    std::vector<std::uint64_t> branches_left;
    std::vector<std::uint64_t> bookmarks_left;
    std::uint64_t total;
  } cases[] = {
      // resident 100 + Branches 30 + 20 + Bookmarks 5 (seq 9) + 7 (seq 3) + 11 (seq 6) = 173.
      {"fits", 173, {1, 2}, {9, 3, 6}, 173},
      {"one branch", 160, {2}, {9, 3, 6}, 143},
      {"both branches", 140, {}, {9, 3, 6}, 123},
      {"oldest row's bookmark", 120, {}, {6, 9}, 116},
      {"all but the newest", 106, {}, {9}, 105},
      {"nothing left to drop", 50, {}, {}, 100},
  };
  // With a limit of 120: 173 - 30 = 143, - 20 = 123, still too much, so the Bookmark at seq 3 goes
  // and 116 is left. The remaining ones are then in ascending seq, {6, 9}, whereas a trim that
  // needs Branches alone leaves the list as {9, 3, 6}. With a limit of 50 the resident 100 bytes
  // remain: trimming never removes rows, so the result may still be over the limit.
  for (const auto& c : cases) {
    JournalState journal;
    journal.resident_bytes = 100;
    journal.branches = {branch_of(1, 30), branch_of(2, 20)};
    journal.bookmarks = {bookmark_of(9, 5), bookmark_of(3, 7), bookmark_of(6, 11)};
    EXPECT_EQ(Journal::trim_to_budget(journal, c.limit), c.total) << c.name;
    EXPECT_EQ(branch_ids(journal.branches), c.branches_left) << c.name;
    EXPECT_EQ(bookmark_seqs(journal.bookmarks), c.bookmarks_left) << c.name;
    // The returned total has to agree with a fresh sum over what is left in the journal.
    EXPECT_EQ(journal.total_bytes(), c.total) << c.name;
  }
}

// The two types order their fields differently. The Branch holds label, state, id 4, rows 2 and
// at_seq 17; the listed row starts with id and rows and replaces the state by its length, 321, so
// a listing does not carry whole states.
TEST(BranchListing, RowCarriesTheStateLengthAsBytes) {
  Branch branch{"2 rows undone at param.set", std::string(321, 's'), 4, 2, 17};
  EXPECT_EQ(branch_listing_row(branch), (BranchRow{4, 2, "2 rows undone at param.set", 17, 321}));
}

// The limit counts characters, not bytes. 70 two-byte characters are 140 bytes and are cut to 64
// characters, 128 bytes; a cut at 64 bytes would leave 32 of them, and a cut at an odd byte would
// split one and leave invalid UTF-8.
TEST(BookmarkLabel, CutToSixtyFourCharactersNeverInsideOne) {
  EXPECT_EQ(bookmark_label(""), "");
  EXPECT_EQ(bookmark_label(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(bookmark_label(std::string(65, 'a')), std::string(64, 'a'));
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\xc3\xa9";  // é, two bytes each
  std::string cut;
  for (int i = 0; i < 64; ++i) cut += "\xc3\xa9";
  EXPECT_EQ(bookmark_label(accents), cut);
}

// The initializers are in the order kind, steps, seq, revision, while the text has its keys in
// alphabetical order. Comparing the text pins both the key order and the lower-case kind names.
TEST(BookmarkJumpAnswer, KindByNameKeysSorted) {
  const struct {
    BookmarkJump jump;
    std::string_view text;
  } cases[] = {
      {{BookmarkJumpKind::Undo, 2, 14, 30}, R"({"kind":"undo","revision":30,"seq":14,"steps":2})"},
      {{BookmarkJumpKind::Redo, 1, 15, 31}, R"({"kind":"redo","revision":31,"seq":15,"steps":1})"},
      {{BookmarkJumpKind::Restore, 0, 16, 32}, R"({"kind":"restore","revision":32,"seq":16,"steps":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::to_json_text(c.jump.to_json_value()), c.text);
}

// A jump ends with the Bookmark's row as the last one applied, so undo steps count the rows after
// it and redo steps include the row itself.
TEST(BookmarkJumpPlan, StepsWhileTheRowIsInTheListsElseRestores) {
  JournalState journal;
  // The newest row is last. Seq 8 therefore needs 0 undos, and seq 2 needs 3, for rows 8, 6 and 4.
  journal.rows = costs({2, 4, 6, 8});
  journal.redo_rows = costs({14, 12, 10});  // 10 is the next to redo
  const struct {
    std::uint64_t seq;
    BookmarkJumpPlan plan;
  } cases[] = {
      {8, {BookmarkJumpKind::Undo, 0}},  {6, {BookmarkJumpKind::Undo, 1}},
      {2, {BookmarkJumpKind::Undo, 3}},  {10, {BookmarkJumpKind::Redo, 1}},
      {14, {BookmarkJumpKind::Redo, 3}}, {1, {BookmarkJumpKind::Restore, 0}},
      {9, {BookmarkJumpKind::Restore, 0}},
  };
  // Redo steps count from the back of the redo list: 10 takes 1 step, 14 takes 3 (10, 12, 14). Seq
  // 9 lies between listed seqs but is in neither list, so being in range is not enough and it is
  // restored.
  for (const auto& c : cases) EXPECT_EQ(plan_bookmark_jump(journal, c.seq), c.plan) << c.seq;
}

// A plan is a list of {seq, forward} steps that turns a copy of the committed state into the state
// right after the requested row. False takes a row back and true applies it again.
TEST(BookmarkRebuildPlan, RowsToRunOnTheCopyByTheFirstRuleThatApplies) {
  // The store: a compaction row at 1, undoable rows 2 and 4, and rows 8
  // and 6 undone in that order (6 is the next to redo).
  std::vector<vrel::CommittedEntry> store = {store_row(1, "state.replace"), store_row(2, "param.set"),
                                             store_row(4, "param.set"), store_row(6, "param.set"),
                                             store_row(8, "param.set")};
  JournalState journal;
  journal.rows = costs({2, 4});
  journal.redo_rows = costs({8, 6});
  // This seq is in neither the lists nor the store. Its empty plan comes from being the current
  // row, whose state is the committed state, and needs no lookup.
  const std::uint64_t current = 11;
  const struct {
    std::uint64_t seq;
    std::vector<RebuildStep> plan;
  } cases[] = {
      {4, {}},
      {2, {{4, false}}},
      {6, {{6, true}}},
      {8, {{6, true}, {8, true}}},
      {current, {}},
      {1, {{4, false}, {2, false}}},
  };
  // To reach row 2, row 4 is taken back. To reach row 8, rows 6 and 8 are applied in redo order,
  // from the back of the redo list. To reach the compaction row, the undoable rows are taken back
  // newest first, 4 then 2.
  for (const auto& c : cases) {
    auto plan = plan_bookmark_rebuild(journal, store, current, c.seq);
    ASSERT_TRUE(plan.has_value()) << c.seq << ": " << plan.error().message;
    EXPECT_EQ(*plan, c.plan) << c.seq;
  }

  // Seq 0 matches no row at all, which is a different error from a row that exists but cannot be
  // reached.
  auto missing = plan_bookmark_rebuild(journal, store, current, 0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (HostError{"row 0 is not in the History", HostErrorKind::InvalidParams, -32602}));

  // A later row that is neither undoable nor redoable (here one added by an
  // undo) keeps the base of the history out of reach.
  store.push_back(store_row(9, "param.set#undo"));
  auto blocked = plan_bookmark_rebuild(journal, store, current, 1);
  // Undoing 4 and 2 would leave the effect of row 9 in place, so the plan is refused rather than
  // built on a wrong state.
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message, "cannot rebuild the state at row 1: a row after it cannot be undone");
  EXPECT_EQ(blocked.error().code, -32602);
}

// A plan carries seqs only. The runner needs a type and a payload, and these are looked up in the
// store at the time of the run.
TEST(BookmarkRebuildRun, RunsEachRowByItsTypeAndNamesTheRequestedRowInItsErrors) {
  const std::vector<vrel::CommittedEntry> store = {store_row(2, "param.set", json{{"v", 1}}),
                                                   store_row(5, "cable.connect", json{{"v", 2}})};
  std::vector<std::string> ran;
  // Logs each call as type, direction and payload, for example "param.set+" followed by the
  // payload's JSON, so one list of strings shows the order, the direction and the looked-up data.
  const RowRunner runner = [&](PluginState& state, const std::string& type, const json& payload,
                               bool forward) -> std::expected<void, std::string> {
    // Fails before it logs or changes the state, as an undo without a previous value would.
    if (type == "refuses") return std::unexpected(std::string("no prev"));
    ran.push_back(type + (forward ? "+" : "-") + payload.dump());
    state.preset = type;
    return {};
  };
  PluginState state;
  // Row 5 runs before row 2 although the store has them the other way round: the plan's order
  // counts. The 1 passed below is the requested row, which serves the error texts and is not a
  // step.
  const std::vector<RebuildStep> plan = {{5, false}, {2, true}};
  ASSERT_TRUE(run_bookmark_rebuild(state, plan, store, 1, runner).has_value());
  EXPECT_EQ(ran, (std::vector<std::string>{R"(cable.connect-{"v":2})", R"(param.set+{"v":1})"}));

  // The store has no row 3. The error names row 1, the one asked for, because the caller knows
  // nothing of the steps in between.
  const std::vector<RebuildStep> gone = {{5, false}, {3, false}};
  auto left = run_bookmark_rebuild(state, gone, store, 1, runner);
  ASSERT_FALSE(left.has_value());
  EXPECT_EQ(left.error(), row_left_journal_error(1));

  const std::vector<vrel::CommittedEntry> refusing = {store_row(3, "refuses")};
  const std::vector<RebuildStep> refused_plan = {{3, false}};
  auto refused = run_bookmark_rebuild(state, refused_plan, refusing, 2, runner);
  ASSERT_FALSE(refused.has_value());
  // The step that failed was row 3, yet the text names the requested row 2 and then adds the
  // runner's own reason.
  EXPECT_EQ(refused.error().message, "cannot rebuild the state at row 2: no prev");
}

// Builds the payload of a load from a saved state. The preset appears under "name", and "prev"
// holds the state an undo has to put back.
TEST(RestoreParams, CarryTheStateAndItsPrevWithExtraKeysOverThem) {
  PluginState state;
  state.params = {{"cutoff", 0.5}, {"amp", 1.0}};
  state.preset = "Bright";
  state.cables = {{"lfo", "cutoff", 3}};
  state.ext = json{{"doc", json{{"v", 1}}}};
  PluginState prev;
  prev.preset = "Init";

  // The extra keys are written last, so "count" becomes 2 here in place of the default 1.
  const json params = restore_params(state, prev, json{{"bookmark", "verse"}, {"bookmark_seq", 7}, {"count", 2}});
  // "prev" has no "ext" key because that state's ext is empty, whereas the state to be loaded has
  // its ext written in full.
  EXPECT_EQ(common::to_json_text(params),
            R"({"bookmark":"verse","bookmark_seq":7,"cables":[{"c":3,"from":"lfo","to":"cutoff"}],"count":2,)"
            R"("ext":{"doc":{"v":1}},"name":"Bright","params":{"amp":1.0,"cutoff":0.5},)"
            R"("prev":{"cables":[],"params":{},"preset":"Init"}})");

  // Without extra keys "count" stays 1 and an empty ext is still written, so
  // the load replaces whatever ext the state had.
  const json plain = restore_params(prev, state, nullptr);
  EXPECT_EQ(plain["count"], 1);
  EXPECT_EQ(plain["ext"], json::object());
  EXPECT_EQ(plain["prev"], state.to_json_value());
  // Extra keys are taken from an object only; an array gives the same params as null does.
  EXPECT_EQ(restore_params(prev, state, json::array({1})), plain);
}

// ---- with an engine ----------------------------------------------------------

using testing::TableEngine;
using testing::TestProductHook;

// googletest builds a new fixture for each test, so seqs, Branch ids, Bookmarks and limits start
// over and no test depends on another.
class MarksTest : public ::testing::Test {
 protected:
  // The seq of the param.set row that sets "lin".
  std::uint64_t set_lin(double value) {
    // A failure is recorded without ending the test, and the helper then returns 0 so that its
    // caller can go on.
    auto seq = engine()->set_param("lin", value, Source::Ui);
    EXPECT_TRUE(seq.has_value()) << seq.error();
    return seq.value_or(0);
  }
  void undo(int times = 1) {
    for (int i = 0; i < times; ++i) {
      auto undone = engine()->undo();
      // A fatal assertion leaves only this helper, not the test that called it; the failure is
      // still recorded.
      ASSERT_TRUE(undone.has_value()) << undone.error();
    }
  }
  double committed_lin() {
    // The lock is held until the return, so the value is read and copied under it.
    HostEngine::Locked locked = engine()->lock_state();
    return locked->store.state().params.at("lin");
  }
  // The committed state's text as a Bookmark saves it.
  std::string committed_text() {
    HostEngine::Locked locked = engine()->lock_state();
    return locked->store.state().to_json_string();
  }
  // Returns a copy, because a reference into the history would outlive the lock and could dangle
  // once rows are added or compacted.
  const vrel::CommittedEntry last_row() {
    HostEngine::Locked locked = engine()->lock_state();
    return locked->store.history().back();
  }
  static double lin_of(const std::string& text) {
    auto state = PluginState::from_json_text(text);
    EXPECT_TRUE(state.has_value());
    // NaN equals nothing, itself included, so an unreadable state also fails the caller's
    // comparison instead of matching some number by chance.
    return state ? state->params.at("lin") : std::numeric_limits<double>::quiet_NaN();
  }
  void set_max_rows(std::uint64_t rows) {
    // Starts from default limits, so a call also resets any other limit that was set before.
    JournalLimits limits;
    limits.max_rows = rows;
    fixture_.table().set_limits(limits);
  }

  const std::shared_ptr<HostEngine>& engine() const { return fixture_.engine; }
  TestProductHook& hook() const { return fixture_.hook(); }

  TableEngine fixture_;
};

// When a new command arrives while rows are waiting to be redone, those rows can no longer be
// redone. Their final state is kept as a Branch, labelled with the number of rows and the text of
// the first one.
TEST(MarksBranches, AbandonedRedoRowsBecomeALabelledBranch) {
  const struct {
    const char* name;
    int undos;
    TestProductHook::RowStyle style;
    // {} for the first abandoned row's seq.
    std::string label_format;
  } cases[] = {
      {"two rows, no text from the hook", 2, TestProductHook::RowStyle::WithoutText, "2 rows undone at param.set"},
      {"one row, the hook's text", 1, TestProductHook::RowStyle::WithText, "1 row undone at param.set #{}"},
      {"three rows, a bare string from the hook", 3, TestProductHook::RowStyle::AsString,
       "3 rows undone at param.set"},
  };
  for (const auto& c : cases) {
    // A new engine per case, so that the Branch id starts at 1 each time.
    TableEngine fixture;
    HostEngine& engine = *fixture.engine;
    // The hook's style decides the label's description. Only WithText supplies a text that is
    // used; with no text, or with a bare string, the row's type stands in.
    fixture.hook().set_row_style(c.style);
    std::vector<std::uint64_t> seqs;
    for (double v : {0.1, 0.2, 0.3}) seqs.push_back(engine.set_param("lin", v, Source::Ui).value_or(0));
    // Taken before the undos. It is the state the Branch must save: the end of the abandoned line,
    // with 0.3, not the state where the undos stopped.
    const std::string head = engine.lock_state()->store.state().to_json_string();
    for (int i = 0; i < c.undos; ++i) ASSERT_TRUE(engine.undo().has_value()) << c.name;
    // The line's first row: the one the next redo would have applied.
    const std::uint64_t at_seq = seqs[seqs.size() - static_cast<std::size_t>(c.undos)];
    // With 2 undos the rows for 0.2 and 0.3 are waiting, so at_seq is seqs[3 - 2], the row for
    // 0.2. This command abandons both.
    ASSERT_TRUE(engine.set_param("lin", 0.9, Source::Ui).has_value()) << c.name;

    const std::vector<BranchRow> listed = engine.list_branches();
    ASSERT_EQ(listed.size(), 1u) << c.name;
    EXPECT_EQ(listed[0].id, 1u) << c.name;
    EXPECT_EQ(listed[0].rows, static_cast<std::uint64_t>(c.undos)) << c.name;
    EXPECT_EQ(listed[0].at_seq, at_seq) << c.name;
    // The format is only known at run time, hence fmt::runtime. Formats without {} ignore the
    // extra argument.
    EXPECT_EQ(listed[0].label, fmt::format(fmt::runtime(c.label_format), at_seq)) << c.name;
    EXPECT_EQ(listed[0].bytes, head.size()) << c.name;
    const JournalState journal = engine.journal_state();
    EXPECT_EQ(journal.branches[0].state, head) << c.name;
    EXPECT_TRUE(journal.redo_rows.empty()) << c.name;
    EXPECT_FALSE(journal.tip.has_value()) << c.name;
    EXPECT_EQ(engine.history().redo, 0u) << c.name;
  }
}

// Each round makes one Branch: the undone value is abandoned by the next one. The nine rounds give
// ids 1 to 9, and the count limit drops id 1 without renumbering the rest.
TEST_F(MarksTest, TheNinthBranchPushesOutTheFirst) {
  // Every value new, so that each command is a change the journal keeps.
  for (int i = 0; i < 9; ++i) {
    set_lin(0.1 + 0.01 * i);
    undo();
    set_lin(0.6 + 0.01 * i);
  }
  std::vector<std::uint64_t> ids;
  for (const BranchRow& row : engine()->list_branches()) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8, 9}));
}

// Calls branch_off directly, because a tip of this size and a redo row unknown to the store are
// easier to plant than to reach by commands.
TEST_F(MarksTest, BranchOffReleasesTheRedoBytesEvenWhenTheTipIsTooLargeToKeep) {
  // The text of 1,048,576 bytes fills the limit for one state by itself; the JSON around it takes
  // the tip over, so no Branch is made.
  const struct {
    const char* name;
    std::size_t tip_ext_bytes;
    std::uint64_t row_seq;
    bool branch;
  } cases[] = {
      {"oversized tip", 1'048'576, 1, false},
      // A row the store no longer holds is named as an edit.
      {"row gone from the store", 10, 999, true},
  };
  for (const auto& c : cases) {
    HostEngine::Locked locked = engine()->lock_state();
    // Both cases share one engine, so the journal is emptied first.
    locked->journal = JournalState{};
    locked->journal.resident_bytes = 500;
    // The redo rows cost 120 + 30 = 150 of the 500 resident bytes, which leaves 350 whether or not
    // a Branch is made. A kept Branch's own bytes are not part of resident_bytes.
    locked->journal.redo_rows = {{c.row_seq, 120}, {c.row_seq, 30}};
    PluginState tip = locked->store.state();
    tip.ext["note"] = std::string(c.tip_ext_bytes, 'x');
    locked->journal.tip = tip;
    Journal::branch_off(*engine(), *locked);
    EXPECT_EQ(locked->journal.resident_bytes, 350u) << c.name;
    EXPECT_TRUE(locked->journal.redo_rows.empty()) << c.name;
    EXPECT_FALSE(locked->journal.tip.has_value()) << c.name;
    // Fatal on a mismatch, since the label check below reads the first element.
    ASSERT_EQ(locked->journal.branches.size(), c.branch ? 1u : 0u) << c.name;
    if (c.branch) {
      EXPECT_EQ(locked->journal.branches[0].label, "2 rows undone at an edit");
    }
  }
}

// On the current row the committed state is saved as it is. Setting the same seq again changes the
// label at most and never saves the state anew.
TEST_F(MarksTest, ABookmarkOnTheCurrentRowSavesTheStateAndOnlyANameRelabelsIt) {
  const std::uint64_t seq = set_lin(0.25);
  const std::string saved = committed_text();
  const std::uint64_t total_before = engine()->journal_state().total_bytes();
  ASSERT_TRUE(engine()->set_bookmark(seq, "verse").has_value());
  const Bookmark first{"verse", saved, seq};
  EXPECT_EQ(engine()->journal_state().bookmarks, std::vector<Bookmark>{first});
  // Its bytes are the journal's from now on.
  EXPECT_EQ(engine()->journal_state().total_bytes(), total_before + saved.size());

  // Moves the committed state on, so a second save by mistake would show 0.75 in place of the
  // saved text.
  set_lin(0.75);
  const struct {
    std::optional<std::string_view> name;
    std::string label;
  } again[] = {{"chorus", "chorus"}, {std::nullopt, "chorus"}, {"", "chorus"}};
  // A missing name and an empty one both leave "chorus" in place, so a label cannot be erased this
  // way.
  for (const auto& c : again) {
    ASSERT_TRUE(engine()->set_bookmark(seq, c.name).has_value());
    EXPECT_EQ(engine()->journal_state().bookmarks, (std::vector<Bookmark>{{c.label, saved, seq}}));
  }
}

// Unlike Branches, which push out the oldest, Bookmarks are refused at the limit: the user set
// them, and one has to be cleared to make room.
TEST_F(MarksTest, TheSeventeenthBookmarkIsRefused) {
  std::vector<std::uint64_t> seqs;
  for (int i = 0; i < 17; ++i) seqs.push_back(set_lin(0.02 * i));
  for (int i = 0; i < 16; ++i) {
    auto set = engine()->set_bookmark(seqs[static_cast<std::size_t>(i)], std::nullopt);
    ASSERT_TRUE(set.has_value()) << i << ": " << set.error().message;
  }
  auto refused = engine()->set_bookmark(seqs.back(), "one more");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            (HostError{"16 Bookmarks are set: clear one first", HostErrorKind::OverLimit, -32021}));
  // A seq that has one already is still relabelled.
  EXPECT_TRUE(engine()->set_bookmark(seqs.front(), "first").has_value());
  EXPECT_EQ(engine()->journal_state().bookmarks.front().label, "first");
  // Clearing any one of them, here the fourth, frees a place for the seq that was refused.
  engine()->clear_bookmark(seqs[3]);
  EXPECT_TRUE(engine()->set_bookmark(seqs.back(), "one more").has_value());
}

// The committed state stands at s2. s1 is reached by taking s2 back, s2 needs no step, s3 is
// applied once, and s4 needs s3 and then s4.
TEST_F(MarksTest, BookmarksRebuildTheStateRightAfterTheirRow) {
  const std::uint64_t s1 = set_lin(0.1);
  const std::uint64_t s2 = set_lin(0.2);
  const std::uint64_t s3 = set_lin(0.3);
  const std::uint64_t s4 = set_lin(0.4);
  undo(2);  // s4, then s3: s3 is the next to redo
  const JournalState before = engine()->journal_state();
  const struct {
    std::uint64_t seq;
    double lin;
  } cases[] = {{s1, 0.1}, {s2, 0.2}, {s3, 0.3}, {s4, 0.4}};
  for (const auto& c : cases) {
    ASSERT_TRUE(engine()->set_bookmark(c.seq, std::nullopt).has_value()) << c.seq;
    // A new Bookmark is added at the end of the list, so back() is the one just set.
    EXPECT_EQ(lin_of(engine()->journal_state().bookmarks.back().state), c.lin) << c.seq;
  }
  // None of it touched the committed state or the history.
  EXPECT_EQ(committed_lin(), 0.2);
  JournalState after = engine()->journal_state();
  // The new Bookmarks are the one difference expected, so they are removed before the rest is
  // compared.
  after.bookmarks.clear();
  EXPECT_EQ(after, before);

  auto missing = engine()->set_bookmark(9'999, "nowhere");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (HostError{"row 9999 is not in the History", HostErrorKind::InvalidParams, -32602}));
}

// A compaction replaces the older rows by a single state.replace row, and a Bookmark there needs
// each later row to be undoable.
TEST_F(MarksTest, TheCompactionRowTakesABookmarkWhileEveryLaterRowCanBeUndone) {
  set_max_rows(4);
  const std::uint64_t s1 = set_lin(0.1);
  set_lin(0.2);
  set_lin(0.3);
  set_lin(0.4);
  // The store holds 4 rows: this one is applied after a compaction.
  set_lin(0.5);
  // The lambda confines the lock to this lookup, so it is released before set_bookmark is called.
  const std::uint64_t base = [&] {
    HostEngine::Locked locked = engine()->lock_state();
    EXPECT_EQ(locked->store.history().size(), 2u);
    EXPECT_EQ(locked->store.history().front().entry.type_, "state.replace");
    return locked->store.history().front().seq;
  }();

  // The compaction took this row out of the store, so its state can no longer be rebuilt.
  auto older = engine()->set_bookmark(s1, std::nullopt);
  ASSERT_FALSE(older.has_value());
  EXPECT_EQ(older.error().message, fmt::format("row {} is not in the History", s1));

  ASSERT_TRUE(engine()->set_bookmark(base, "base").has_value());
  // The compaction row holds the state before the fifth value; taking that row back from 0.5 gives
  // 0.4.
  EXPECT_EQ(lin_of(engine()->journal_state().bookmarks.back().state), 0.4);
  // Without this, the next set_bookmark on the same seq would only relabel and would not attempt a
  // rebuild.
  engine()->clear_bookmark(base);

  // The undo adds a row of its own, which no undo or redo can take back.
  undo();
  auto blocked = engine()->set_bookmark(base, "base");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(),
            (HostError{fmt::format("cannot rebuild the state at row {}: a row after it cannot be undone", base),
                       HostErrorKind::InvalidParams, -32602}));
  EXPECT_TRUE(engine()->journal_state().bookmarks.empty());
}

// Each case plants a row whose forward run works but whose undo fails, between s1 and a later good
// row. A rebuild for s1 takes back the good row first and fails on the second step, when its copy
// has already changed.
TEST(MarksRebuild, ARefusedRebuildLeavesTheStateAndTheListsAsTheyWere) {
  const struct {
    const char* name;
    std::string type;
    json params;
    std::string reason;
  } cases[] = {
      // Its undo cannot read the state it would put back.
      {"unreadable prev", "preset.load", json{{"name", "Broken"}, {"params", json::object()}, {"prev", 5}},
       "preset.load prev: "},
      // Its undo writes "freq" before it refuses the unknown key.
      {"half-written undo", "layer.init",
       json{{"set", json{{"lin", 0.7}}}, {"prev", json{{"freq", 500.0}, {"zzz", 1.0}}}}, "layer.init: no param zzz"},
  };
  for (const auto& c : cases) {
    TableEngine fixture;
    HostEngine& engine = *fixture.engine;
    const std::uint64_t s1 = engine.set_param("lin", 0.1, Source::Ui).value_or(0);
    {
      // The lock is held for this block only and is released before set_param below.
      HostEngine::Locked locked = engine.lock_state();
      auto applied = Journal::apply_command(engine, *locked, c.type, c.params, true, Source::Ui);
      ASSERT_TRUE(applied.has_value()) << c.name << ": " << applied.error().message;
    }
    ASSERT_TRUE(engine.set_param("lin", 0.6, Source::Ui).has_value()) << c.name;
    // Gives the journal a Bookmark beforehand, so the final comparison also shows that an existing
    // one survives the refusal.
    ASSERT_TRUE(engine.set_bookmark(engine.revision(), "kept").has_value()) << c.name;
    const std::string committed = engine.lock_state()->store.state().to_json_string();
    const JournalState journal = engine.journal_state();

    auto refused = engine.set_bookmark(s1, "before");
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error().kind, HostErrorKind::InvalidParams) << c.name;
    // Compares the beginning only, because the first case's reason continues with the details of
    // what could not be read.
    EXPECT_TRUE(refused.error().message.starts_with(
        fmt::format("cannot rebuild the state at row {}: {}", s1, c.reason)))
        << c.name << ": " << refused.error().message;
    EXPECT_EQ(engine.lock_state()->store.state().to_json_string(), committed) << c.name;
    EXPECT_EQ(engine.journal_state(), journal) << c.name;
  }
}

// The cases run in order on one engine, each starting where the last one ended: back from s3 to
// s1, forward again, then a jump to the row it already stands on, which counts as Undo with 0
// steps.
TEST_F(MarksTest, JumpsStepWhileTheRowIsInTheHistory) {
  const std::uint64_t s1 = set_lin(0.1);
  set_lin(0.2);
  const std::uint64_t s3 = set_lin(0.3);
  ASSERT_TRUE(engine()->set_bookmark(s1, "one").has_value());
  ASSERT_TRUE(engine()->set_bookmark(s3, "three").has_value());

  const struct {
    std::uint64_t seq;
    BookmarkJumpKind kind;
    std::uint64_t steps;
    double lin;
  } cases[] = {
      {s1, BookmarkJumpKind::Undo, 2, 0.1},
      {s3, BookmarkJumpKind::Redo, 2, 0.3},
      {s3, BookmarkJumpKind::Undo, 0, 0.3},
  };
  for (const auto& c : cases) {
    const std::uint64_t events_before = engine()->event_seq();
    auto jumped = engine()->jump_to_bookmark(c.seq);
    ASSERT_TRUE(jumped.has_value()) << c.seq << ": " << jumped.error().message;
    // The names cross here: the answer's seq is the engine's revision, and its revision is the
    // engine's event seq.
    EXPECT_EQ(*jumped, (BookmarkJump{c.kind, c.steps, engine()->revision(), engine()->event_seq()})) << c.seq;
    EXPECT_EQ(committed_lin(), c.lin) << c.seq;
    // One change event for the whole walk; none when nothing moved.
    EXPECT_EQ(engine()->event_seq(), events_before + (c.steps > 0 ? 1 : 0)) << c.seq;
  }
  EXPECT_EQ(engine()->journal_state().bookmarks.size(), 2u);

  // Having no Bookmark at a seq is NotFound, unlike set_bookmark's InvalidParams for a row the
  // History lacks.
  auto missing = engine()->jump_to_bookmark(77);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (HostError{"no Bookmark at 77", HostErrorKind::NotFound, -32023}));
}

// A Bookmark owns a copy of its state, so it outlives its row. When stepping is impossible, that
// state is loaded by a new row that can be undone itself.
TEST_F(MarksTest, AJumpToARowThatLeftTheJournalRestoresItsStateAsAnUndoableLoad) {
  set_max_rows(3);
  const std::uint64_t s1 = set_lin(0.1);
  ASSERT_TRUE(engine()->set_bookmark(s1, "intro").has_value());
  for (double v : {0.2, 0.3, 0.4}) set_lin(v);
  // Three rows fill the store, so the one for 0.4 comes after a compaction and is the only one
  // left to undo. This confirms that s1 is gone before the jump.
  ASSERT_EQ(engine()->journal_state().rows.size(), 1u);

  auto jumped = engine()->jump_to_bookmark(s1);
  ASSERT_TRUE(jumped.has_value()) << jumped.error().message;
  EXPECT_EQ(jumped->kind, BookmarkJumpKind::Restore);
  EXPECT_EQ(jumped->steps, 0u);
  EXPECT_EQ(jumped->seq, engine()->revision());
  EXPECT_EQ(jumped->revision, engine()->event_seq());
  EXPECT_EQ(committed_lin(), 0.1);

  const vrel::CommittedEntry row = last_row();
  EXPECT_EQ(row.seq, jumped->seq);
  EXPECT_EQ(row.entry.type_, "preset.load");
  EXPECT_EQ(row.entry.participant.id, "preset");
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.entry.payload.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bookmark", "bookmark_seq", "cables", "count", "ext", "name", "params",
                                            "prev"}));
  EXPECT_EQ(row.entry.payload["bookmark"], "intro");
  EXPECT_EQ(row.entry.payload["bookmark_seq"], s1);
  EXPECT_EQ(row.entry.payload["count"], 1);
  // The state from before the load, which the undo below puts back.
  EXPECT_EQ(row.entry.payload["prev"]["params"]["lin"], 0.4);
  // The hook hears that every parameter may have moved.
  ASSERT_FALSE(hook().param_changes().empty());
  EXPECT_EQ(hook().param_changes().back(), ParamChange::all());

  undo();
  EXPECT_EQ(committed_lin(), 0.4);
  // A restore does not use up the Bookmark, while a restored Branch is removed.
  EXPECT_EQ(engine()->journal_state().bookmarks.size(), 1u);
}

// The undone rows for 0.2 and 0.3 become the Branch when 0.7 is set, so its head has 0.3.
// Restoring loads that head on top of 0.7 and does not replay the two rows.
TEST_F(MarksTest, RestoringABranchLoadsItsHeadAndRemovesIt) {
  set_lin(0.1);
  set_lin(0.2);
  set_lin(0.3);
  undo(2);
  set_lin(0.7);
  // A copy taken beforehand, because the restore removes the Branch that the payload is later
  // compared with.
  const BranchRow branch = engine()->list_branches().at(0);

  auto unknown = engine()->restore_branch(7);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), (HostError{"no Branch 7", HostErrorKind::NotFound, -32023}));

  auto restored = engine()->restore_branch(branch.id);
  ASSERT_TRUE(restored.has_value()) << restored.error().message;
  EXPECT_EQ(*restored, (SeqRevision{engine()->revision(), engine()->event_seq()}));
  EXPECT_EQ(committed_lin(), 0.3);
  EXPECT_TRUE(engine()->list_branches().empty());
  // Binding to a member of the returned temporary keeps the whole row alive until the end of the
  // test; this works because last_row returns by value.
  const nlohmann::json& payload = last_row().entry.payload;
  EXPECT_EQ(payload["branch_id"], branch.id);
  EXPECT_EQ(payload["branch_rows"], 2);
  EXPECT_EQ(payload["branch_label"], branch.label);
  undo();
  EXPECT_EQ(committed_lin(), 0.7);
}

// A valid Bookmark and Branch 1 both exist, so the open group is the only reason for the refusals.
TEST_F(MarksTest, AnOpenGroupStopsJumpsAndRestores) {
  const std::uint64_t s1 = set_lin(0.1);
  set_lin(0.2);
  undo();
  set_lin(0.3);
  ASSERT_TRUE(engine()->set_bookmark(s1, std::nullopt).has_value());
  // Opens a group directly in the locked state; the temporary lock is released at the end of the
  // statement.
  engine()->lock_state()->group = CommandGroup{};
  const HostError group_open{"a group is open", HostErrorKind::InvalidParams, -32602};
  EXPECT_EQ(engine()->jump_to_bookmark(s1), std::unexpected(group_open));
  EXPECT_EQ(engine()->restore_branch(1), std::unexpected(group_open));
  engine()->lock_state()->group.reset();
  // The refused restore must not have used up the Branch.
  EXPECT_EQ(engine()->list_branches().size(), 1u);
}

// An engine without a hook keeps no journal but still takes parameter changes. Lists read as
// empty, and the calls that need a journal are refused.
TEST(MarksWithoutATable, ListsStayEmptyAndSettingOrJumpingIsAnUnknownMethod) {
  const auto unknown = [](std::string_view method) {
    return HostError{fmt::format("unknown method {}", method), HostErrorKind::UnknownMethod, -32601};
  };
  // No table at all, and a table that made no hook.
  testing::TableProduct plain;
  const std::shared_ptr<HostEngine> without_table = HostEngine::create(plain.descriptor, PluginFormat::Vst3, {});
  testing::TableProduct hookless_product;
  testing::ScopedProductTable scoped(hookless_product.descriptor);
  // Turned off before the engine is created, so that the product has a table but the engine gets
  // no hook.
  scoped.table().set_make_hooks(false);
  const std::shared_ptr<HostEngine> without_hook =
      HostEngine::create(hookless_product.descriptor, PluginFormat::Vst3, {});

  for (const std::shared_ptr<HostEngine>& engine : {without_table, without_hook}) {
    ASSERT_FALSE(engine->active());
    ASSERT_TRUE(engine->set_param("lin", 0.3, Source::Ui).has_value());
    EXPECT_TRUE(engine->list_branches().empty());
    // This is an ordinary failed lookup in an empty list, so it answers NotFound and not an
    // unknown method.
    EXPECT_EQ(engine->restore_branch(0), std::unexpected(HostError{"no Branch 0", HostErrorKind::NotFound, -32023}));
    // The error names the command, "bookmark-set", and not the C++ method.
    EXPECT_EQ(engine->set_bookmark(0, "x"), std::unexpected(unknown("bookmark-set")));
    EXPECT_EQ(engine->jump_to_bookmark(0), std::unexpected(unknown("bookmark-jump")));
    EXPECT_EQ(Journal::restore(*engine, PluginState{}, nullptr), std::unexpected(unknown("restore")));
    // Clearing where nothing is set has no error to report; here it only has to return.
    engine->clear_bookmark(0);
  }
}

// A compaction ends with the same trim as trim_to_budget, run against the table's resident budget.
TEST_F(MarksTest, CompactionTrimsBranchesBeforeTheBookmarkOfTheOldestRow) {
  set_lin(0.1);
  JournalLimits limits;
  {
    HostEngine::Locked locked = engine()->lock_state();
    // Planted directly, with the newer seq first, so that dropping by position would take the
    // wrong Bookmark.
    locked->journal.branches = {branch_of(1, 1000)};
    locked->journal.bookmarks = {bookmark_of(5, 1000), bookmark_of(2, 1000)};
    // After the compaction the rows cost the compaction row's payload;
    // room is left for it and one Bookmark and a half.
    const std::uint64_t row =
        payload_size(nlohmann::json{{"state", locked->store.state().to_json_value()}});
    // After the compaction the total is row + 3000. Without the Branch it is row + 2000, still
    // over row + 1500, so the Bookmark at seq 2 goes too and row + 1000 fits.
    limits.resident_budget = row + 1500;
    fixture_.table().set_limits(limits);
    Journal::compact(*engine(), *locked, 0);
    EXPECT_TRUE(locked->journal.branches.empty());
    EXPECT_EQ(bookmark_seqs(locked->journal.bookmarks), std::vector<std::uint64_t>{5});
    EXPECT_LE(locked->journal.total_bytes(), limits.resident_budget);
  }
}

}  // namespace
}  // namespace host
