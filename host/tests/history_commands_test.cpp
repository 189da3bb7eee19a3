/*
 * Runs the history commands as the editor does, by method name, and in places calls a handler
 * directly. call() goes through the general dispatcher and call_namespace() through the hooked
 * one, which may wrap a successful answer further. Instances of HistoryCommandsTest have no
 * product table and show the fallbacks; those of HistoryWithTableTest have one, so Sounds, groups,
 * Branches and Bookmarks really act on the rows. Each fixture enters the handlers in the shared
 * product_handlers_ table before a test makes an instance. Expected seq and revision values are
 * read from the engine after the call, because a command may move them.
 */
#include "host/history_commands.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/tests/log_capture.h"
#include "host/tests/test_product_table.h"
#include "host/tests/vrel_fixture.h"
#include "host/vrel_answers.h"

namespace host {
namespace {

using nlohmann::json;

// The ten names the editor calls, as the socket's table holds them.
const std::vector<std::string> kHistoryTen = {"preset-load",    "journal",      "browse-keep",    "group-begin",
                                              "group-end",      "branch-list",  "branch-restore", "bookmark-set",
                                              "bookmark-clear", "bookmark-jump"};

class HistoryCommandsTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // Both dispatchers look handlers up in this table by bare name, so a test can swap one by
  // entering another under the same name.
  HistoryCommandsTest() { register_history_handlers(*product_handlers_); }
};

vrel::RouteError history_unknown(const std::string& method) {
  return {vrel::RouteErrorKind::UnknownMethod, "plugin." + method};
}
vrel::RouteError history_invalid(std::string text) { return {vrel::RouteErrorKind::InvalidParams, std::move(text)}; }

TEST_F(HistoryCommandsTest, TheTenNamesAreEnteredAndNothingElseIsTouched) {
  ProductHandlerTable table;
  table.register_("solo", [](const auto&, const json&) -> std::expected<json, CommandError> { return json(1); });
  register_history_handlers(table);
  for (const std::string& method : kHistoryTen) {
    EXPECT_TRUE(table.find(method)) << method;
    // The key is the bare name; the plugin. prefix appears in answers, not in the table.
    EXPECT_FALSE(table.find("plugin." + method)) << method;
  }
  EXPECT_TRUE(table.find("solo"));
  // A repeated start enters them again over the same names.
  register_history_handlers(table);
  EXPECT_TRUE(table.find("bookmark-jump"));
}

// What an instance without a product table answers, the shipped case: once
// through the general dispatcher, once through the hooked one, which
// decorates some answers and checks some params before the handler runs.
// The general dispatcher loads a named preset itself and knows none of the
// hooked dispatcher's own history names.
TEST_F(HistoryCommandsTest, WithoutAProductTableEachMethodAnswersItsFallback) {
  auto plain = add_instance();
  auto hooked = add_hooked_instance().engine;
  // How the hooked dispatcher's answer differs from the general one's.
  enum class Hooked { Same, SeqRevision, SeqRevisionHistory, BranchesObject };
  // answer is what the handler gives. The general dispatcher must return it as it is unless
  // general is set; the hooked one must return it after the change that hooked names.
  struct Case {
    std::string method;
    json params;
    MethodAnswer answer;
    Hooked hooked = Hooked::Same;
    // The general dispatcher's answer where it is not `answer`.
    std::optional<MethodAnswer> general = std::nullopt;
  };
  const MethodAnswer no_warm = std::unexpected(history_invalid("no preset named Warm"));
  const auto unknown_here = [](const std::string& method) -> std::optional<MethodAnswer> {
    return MethodAnswer(std::unexpected(history_unknown(method)));
  };
  // preset-load looks for a name or a path first, then for end, and refuses when it finds none of
  // them. That is why a name with end set is still a load, which no product here can carry out.
  // end counts as set for true or a number other than 0: 2 ends the run, while 0 and the text yes
  // do not. Methods with nothing to act on answer in their plain empty form, such as an empty
  // list, while those that would need the product are unknown methods.
  const std::vector<Case> cases = {
      {"preset-load", json{{"name", "Warm"}}, std::unexpected(history_unknown("preset-load")), Hooked::Same, no_warm},
      {"preset-load", json{{"path", "/sounds/a.sound"}, {"preview", true}}, std::unexpected(history_unknown("preset-load"))},
      {"preset-load", json{{"name", "Warm"}, {"path", "/x"}, {"end", true}}, std::unexpected(history_unknown("preset-load")),
       Hooked::Same, no_warm},
      // Only text counts as a name: with nothing else this is the refusal.
      {"preset-load", json{{"name", 5}}, std::unexpected(history_invalid("invalid: preset-load: a name, a path or a token"))},
      {"preset-load", json::object(), std::unexpected(history_invalid("invalid: preset-load: a name, a path or a token"))},
      {"preset-load", json{{"end", "yes"}}, std::unexpected(history_invalid("invalid: preset-load: a name, a path or a token"))},
      {"preset-load", json{{"end", 0}}, std::unexpected(history_invalid("invalid: preset-load: a name, a path or a token"))},
      // There is never a browse run to keep.
      {"preset-load", json{{"end", true}}, json::object(), Hooked::SeqRevisionHistory},
      {"preset-load", json{{"end", 2}}, json::object(), Hooked::SeqRevisionHistory},
      {"browse-keep", json::object(), json::object(), Hooked::SeqRevision, unknown_here("browse-keep")},
      {"group-begin", json{{"label", "Sweep"}}, std::unexpected(history_unknown("group-begin"))},
      {"group-end", json::object(), std::unexpected(history_unknown("group-end"))},
      {"branch-list", json::object(), json::array(), Hooked::BranchesObject, unknown_here("branch-list")},
      {"branch-restore", json{{"id", 7}}, std::unexpected(history_invalid("NotFound: no Branch 7")), Hooked::Same,
       unknown_here("branch-restore")},
      {"bookmark-set", json{{"seq", 3}, {"name", "verse"}}, std::unexpected(history_unknown("bookmark-set"))},
      {"bookmark-clear", json{{"seq", 9}}, json{{"ok", true}}, Hooked::Same, unknown_here("bookmark-clear")},
      {"bookmark-jump", json{{"seq", 1}}, std::unexpected(history_unknown("bookmark-jump"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.method, plain, c.params), c.general.value_or(c.answer)) << c.method << " " << c.params;
    MethodAnswer expected = c.answer;
    // Only a success is changed; an error passes the hooked dispatcher as it is.
    if (expected) {
      switch (c.hooked) {
        case Hooked::Same:
          break;
        case Hooked::SeqRevision:
          expected = with_seq_revision(*expected, *hooked, false);
          break;
        case Hooked::SeqRevisionHistory:
          expected = with_seq_revision(*expected, *hooked, true);
          break;
        case Hooked::BranchesObject:
          // The handler's bare array goes under a key: [] becomes {"branches": []}.
          expected = json{{"branches", *expected}};
          break;
      }
    }
    EXPECT_EQ(call_namespace(c.method, hooked, c.params), expected) << c.method << " " << c.params;
  }
}

// A count that is not an integer literal counts as not given, and the
// handlers check nothing themselves: row 0 is asked for.
TEST_F(HistoryCommandsTest, AnUnusableCountIsRowZeroToTheHandlers) {
  auto plain = add_instance();
  // 5.0 and 1e3 are whole in value but held as floating-point numbers, so they count no more than
  // text, true, null or a negative number.
  for (const json& unusable : {json(), json(-1), json(5.0), json(1e3), json("3"), json(true)}) {
    const auto restored = handle_branch_restore(plain, json{{"id", unusable}});
    ASSERT_FALSE(restored) << unusable;
    // A handler keeps the kind apart from the message; the two are joined only in the dispatcher's
    // answer, as in NotFound: no Branch 0.
    EXPECT_EQ(restored.error().message, "no Branch 0") << unusable;
    EXPECT_EQ(restored.error().kind, "NotFound") << unusable;
    // Clearing has no failing case for a missing row, so a wrong seq also ends in ok.
    EXPECT_EQ(handle_bookmark_clear(plain, json{{"seq", unusable}}), (json{{"ok", true}})) << unusable;
  }
  EXPECT_EQ(handle_bookmark_clear(plain, json::object()), (json{{"ok", true}}));
  // The reply the editor reads: the socket's invalid-params words, then the
  // kind and the message; the host's code stays behind.
  auto hooked = add_hooked_instance().engine;
  const auto restored = call_namespace("branch-restore", hooked, json{{"id", 0}});
  ASSERT_FALSE(restored);
  EXPECT_EQ(vrel::reply_error_of(restored.error()), (vrel::ReplyError{-32602, "invalid params: NotFound: no Branch 0"}));
  const auto begun = call_namespace("group-begin", hooked);
  ASSERT_FALSE(begun);
  EXPECT_EQ(vrel::reply_error_of(begun.error()), (vrel::ReplyError{-32005, "unknown method: plugin.group-begin"}));
}

TEST_F(HistoryCommandsTest, TheJournalListsTheNewestRowsUpToTheLimitAndNeverMoreThan200) {
  auto engine = add_instance();
  // 230 edits go past the cap of 200. The values run from 1 to 100 and start over, so each differs
  // from the one before.
  for (int i = 0; i < 230; ++i) {
    ASSERT_TRUE(engine->set_param("a_f_cutoff", (i % 100) + 1.0, Source::Ui));
  }
  struct Case {
    std::string limit;
    std::size_t rows;
  };
  // A limit of 0 is honoured and gives no rows, and 500 is cut to 200. Anything but a non-negative
  // integer falls back to 50 rows; it is not rounded, so 5.0 gives 50 and not 5.
  const std::vector<Case> cases = {{"500", 200}, {"200", 200}, {"7", 7},     {"0", 0},       {"-1", 50},
                                   {"\"ten\"", 50}, {"5.0", 50}, {"1e3", 50}, {"null", 50}, {"true", 50}};
  for (const Case& c : cases) {
    // The limit is spliced in as JSON text because its spelling matters: 5.0 must reach the
    // handler as a floating-point number.
    const auto rows = handle_journal(engine, json::parse(R"({"limit": )" + c.limit + "}"));
    ASSERT_TRUE(rows) << c.limit;
    ASSERT_TRUE(rows->is_array()) << c.limit;
    EXPECT_EQ(rows->size(), c.rows) << c.limit;
  }
  const auto fallback = handle_journal(engine, json::object());
  ASSERT_TRUE(fallback);
  ASSERT_EQ(fallback->size(), 50u);
  // The store's own rows, newest first.
  EXPECT_EQ(*fallback, json(engine->journal_entries(50)));
  EXPECT_EQ((*fallback)[0]["seq"], engine->revision());
}

TEST_F(HistoryCommandsTest, TheHookedJournalTakesItsRowsFromTheHandler) {
  auto hooked = add_hooked_instance().engine;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(hooked->set_param("a_f_cutoff", i + 1.0, Source::Ui));
  }
  const auto answer = call_namespace("journal", hooked, json{{"limit", 3}});
  ASSERT_TRUE(answer) << answer.error().message();
  // The hooked dispatcher puts the handler's array under rows; with 4 edits and a limit of 3 the
  // oldest stays out.
  EXPECT_EQ(*answer, (json{{"rows", json(hooked->journal_entries(3))}}));
}

TEST_F(HistoryCommandsTest, AHandlerThatThrowsIsLoggedAndAnsweredAsAnErrorByEitherDispatcher) {
  auto plain = add_instance();
  auto hooked = add_hooked_instance().engine;
  for (const std::string method : {"branch-list", "preset-load", "journal"}) {
    // Entering a name again replaces its handler, and both dispatchers then get this one.
    product_handlers_->register_(method, [](const auto&, const json&) -> std::expected<json, CommandError> {
      throw std::runtime_error("the handler broke");
    });
  }
  struct Case {
    std::string method;
    json params;
    bool hooked_only = false;
  };
  // The general dispatcher knows no Branches, and loads a named preset
  // without the handler.
  const std::vector<Case> cases = {{"branch-list", json::object(), true},
                                   {"preset-load", json{{"path", "/sounds/a.sound"}}},
                                   {"journal", json::object()}};
  for (const Case& c : cases) {
    const MethodAnswer panicked =
        std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, "plugin." + c.method + ": the product's handler panicked"});
    // Made anew for each case, so the counts below take in this case's calls only.
    testing::LogCapture log;
    if (!c.hooked_only) {
      EXPECT_EQ(call(c.method, plain, c.params), panicked) << c.method;
    }
    EXPECT_EQ(call_namespace(c.method, hooked, c.params), panicked) << c.method;
    const auto logged = log.with_message(panicked.error().text);
    // One entry for each dispatcher that reached the handler, with the same text as the answer.
    EXPECT_EQ(logged.size(), c.hooked_only ? 1u : 2u) << c.method;
    for (const auto& event : logged) {
      EXPECT_EQ(event.level, common::LogLevel::Error);
    }
  }
  // The instance goes on serving.
  EXPECT_TRUE(call("doc-get", plain));
  EXPECT_EQ(call_namespace("bookmark-clear", hooked, json{{"seq", 0}}), (json{{"ok", true}}));
}

// An instance whose product registered a table, reached through the
// general dispatcher as every shipped instance is.
class HistoryWithTableTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  HistoryWithTableTest() { register_history_handlers(*product_handlers_); }

  std::shared_ptr<HostEngine> table_instance() { return add_instance(table_product_.descriptor); }

  // Declared ahead of scoped_, which is built from its descriptor; members go in reverse order, so
  // the descriptor also outlives scoped_.
  testing::TableProduct table_product_;
  testing::ScopedProductTable scoped_{table_product_.descriptor};
};

TEST_F(HistoryWithTableTest, TheJournalListsRedoableRowsFirstMarkedUndoneThenTheUndoableNewestFirst) {
  auto engine = table_instance();
  std::vector<std::uint64_t> seqs;
  for (double value : {0.1, 0.2, 0.3}) {
    const auto seq = engine->set_param("lin", value, Source::Ui);
    ASSERT_TRUE(seq) << seq.error();
    seqs.push_back(*seq);
  }
  // Takes back the 0.3 edit, which leaves one redoable and two undoable rows.
  ASSERT_TRUE(engine->undo());
  const auto row = [](std::uint64_t seq) {
    return json{{"seq", seq}, {"type", "param.set"}, {"text", fmt::format("param.set #{}", seq)}};
  };
  json undone = row(seqs[2]);
  undone["undo"] = true;
  // The limit counts both kinds of rows: the redoable one comes first and leaves room for a single
  // undoable one.
  const auto listed = handle_journal(engine, json{{"limit", 2}});
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, json::array({undone, row(seqs[1])}));
  const auto all = call("journal", engine, json{{"limit", "ten"}});
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, json::array({undone, row(seqs[1]), row(seqs[0])}));
}

TEST_F(HistoryWithTableTest, WithoutTheProductHookTheJournalListsNothing) {
  // Must come before the instance is made, so that it starts without a hook. The edit below is
  // still accepted, but the listing stays empty.
  scoped_.table().set_make_hooks(false);
  auto engine = table_instance();
  ASSERT_TRUE(engine->set_param("lin", 0.4, Source::Ui));
  EXPECT_EQ(handle_journal(engine, json::object()), json::array());
}

TEST_F(HistoryWithTableTest, BookmarksAreSetJumpedToAndClearedThroughTheirMethods) {
  auto engine = table_instance();
  // The first row is row 0, the one a missing seq stands for.
  ASSERT_EQ(engine->set_param("lin", 0.05, Source::Ui), 0u);
  std::vector<std::uint64_t> seqs;
  // Together with the first edit, four rows lead through 0.05, 0.1, 0.2 and 0.3; the steps counted
  // below are moves along this line.
  for (double value : {0.1, 0.2, 0.3}) {
    seqs.push_back(*engine->set_param("lin", value, Source::Ui));
  }
  ASSERT_EQ(call("bookmark-set", engine, json{{"seq", seqs[0]}, {"name", "verse"}}), (json{{"ok", true}}));
  // A name that is no text is no name.
  ASSERT_EQ(call("bookmark-set", engine, json{{"seq", seqs[2]}, {"name", 7}}), (json{{"ok", true}}));
  struct Case {
    std::string method;
    json params;
    MethodAnswer answer;
  };
  // 5.0 is no usable seq and stands for row 0, which has no Bookmark yet; hence the 0 in that
  // message. None of these calls may move the position, or the step counts below would change.
  const std::vector<Case> refusals = {
      {"bookmark-set", json{{"seq", 999}}, std::unexpected(history_invalid("InvalidParams: row 999 is not in the History"))},
      {"bookmark-jump", json{{"seq", 5.0}}, std::unexpected(history_invalid("NotFound: no Bookmark at 0"))},
      {"bookmark-jump", json{{"seq", seqs[1]}},
       std::unexpected(history_invalid("NotFound: no Bookmark at " + std::to_string(seqs[1])))},
      // Clearing a row without a Bookmark succeeds.
      {"bookmark-clear", json{{"seq", seqs[1]}}, json{{"ok", true}}},
      {"bookmark-clear", json{{"seq", -3}}, json{{"ok", true}}},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(call(c.method, engine, c.params), c.answer) << c.method << " " << c.params;
  }
  // The position is after the 0.3 row. Undoing 0.3 and 0.2 gives 2 steps and leaves the value 0.1,
  // so the bookmarked row itself stays applied.
  const auto back = call("bookmark-jump", engine, json{{"seq", seqs[0]}});
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, (json{{"kind", "undo"}, {"steps", 2}, {"seq", engine->revision()}, {"revision", engine->event_seq()}}));
  EXPECT_EQ(engine->current_state().params.at("lin"), 0.1);
  // The jump back has left two rows redoable, and the Bookmark on the last of them still holds, so
  // going forward redoes both.
  const auto forward = call("bookmark-jump", engine, json{{"seq", seqs[2]}});
  ASSERT_TRUE(forward) << forward.error().message();
  EXPECT_EQ((*forward)["kind"], "redo");
  EXPECT_EQ((*forward)["steps"], 2);
  EXPECT_EQ(engine->current_state().params.at("lin"), 0.3);

  ASSERT_EQ(call("bookmark-clear", engine, json{{"seq", seqs[0]}}), (json{{"ok", true}}));
  EXPECT_EQ(call("bookmark-jump", engine, json{{"seq", seqs[0]}}),
            std::unexpected(history_invalid("NotFound: no Bookmark at " + std::to_string(seqs[0]))));

  // Without a usable seq each method works on row 0.
  ASSERT_EQ(call("bookmark-set", engine, json{{"seq", "2"}, {"name", "start"}}), (json{{"ok", true}}));
  // Neither the text 2 nor 1e0, a floating-point number, is a usable seq, so both calls meet at
  // row 0. From 0.3 that undoes three rows and leaves 0.05.
  const auto start = call("bookmark-jump", engine, json{{"seq", 1e0}});
  ASSERT_TRUE(start) << start.error().message();
  EXPECT_EQ((*start)["kind"], "undo");
  EXPECT_EQ((*start)["steps"], 3);
  EXPECT_EQ(engine->current_state().params.at("lin"), 0.05);
}

TEST_F(HistoryWithTableTest, AGivenUpRedoLineIsListedAsABranchAndRestoredOnce) {
  auto engine = table_instance();
  ASSERT_TRUE(engine->set_param("lin", 0.1, Source::Ui));
  // This row is undone next, and the edit to 0.7 then takes the place of its redo line, which
  // turns that line into Branch 1.
  const std::uint64_t undone = *engine->set_param("lin", 0.2, Source::Ui);
  ASSERT_TRUE(engine->undo());
  ASSERT_TRUE(engine->set_param("lin", 0.7, Source::Ui));

  const auto listed = call("branch-list", engine);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_TRUE(listed->is_array());
  ASSERT_EQ(listed->size(), 1u);
  const json& branch = (*listed)[0];
  EXPECT_EQ(branch["id"], 1);
  EXPECT_EQ(branch["rows"], 1);
  EXPECT_EQ(branch["at_seq"], undone);
  EXPECT_EQ(branch["label"], fmt::format("1 row undone at param.set #{}", undone));
  EXPECT_GT(branch["bytes"].get<std::uint64_t>(), 0u);
  // Keys in ascending byte order, as every value is written.
  EXPECT_EQ(branch.dump().substr(0, 10), R"({"at_seq":)");

  // A refused id must leave the Branch in place, since it is restored below.
  EXPECT_EQ(call("branch-restore", engine, json{{"id", 2}}), std::unexpected(history_invalid("NotFound: no Branch 2")));
  EXPECT_EQ(call("branch-restore", engine), std::unexpected(history_invalid("NotFound: no Branch 0")));
  const auto restored = call("branch-restore", engine, json{{"id", 1}});
  ASSERT_TRUE(restored) << restored.error().message();
  // Restoring gives 0.2 back and uses the Branch up: the list is empty and the same id fails the
  // second time. The replaced 0.7 edit does not become a Branch in turn.
  EXPECT_EQ(*restored, (json{{"seq", engine->revision()}, {"revision", engine->event_seq()}}));
  EXPECT_EQ(engine->current_state().params.at("lin"), 0.2);
  EXPECT_EQ(call("branch-list", engine), json::array());
  EXPECT_EQ(call("branch-restore", engine, json{{"id", 1}}), std::unexpected(history_invalid("NotFound: no Branch 1")));
}

TEST_F(HistoryWithTableTest, PresetLoadPicksNameThenPathAndReadsPreviewAsAFlag) {
  auto engine = table_instance();
  struct Case {
    json params;
    LoadRequest request;
  };
  using Name = LoadRequest::PresetName;
  using Path = LoadRequest::Path;
  // A name that is text wins over a path; the 3 is no text, so that case falls to the path.
  // preview is set by true or a number other than 0, and the text yes leaves it off.
  const std::vector<Case> cases = {
      {json{{"name", "Bright"}, {"path", "Dark.sound"}}, {Name{"Bright"}, false}},
      {json{{"name", "Dark"}, {"preview", 1}}, {Name{"Dark"}, true}},
      {json{{"name", "Bright"}, {"preview", "yes"}}, {Name{"Bright"}, false}},
      {json{{"name", 3}, {"path", "Dark.sound"}, {"preview", true}}, {Path{"Dark.sound"}, true}},
      {json{{"path", "Bright.sound"}, {"preview", 0}}, {Path{"Bright.sound"}, false}},
  };
  for (const Case& c : cases) {
    const auto loaded = call("preset-load", engine, c.params);
    ASSERT_TRUE(loaded) << c.params << " " << loaded.error().message();
    EXPECT_EQ(*loaded, (json{{"seq", engine->revision()}, {"revision", engine->event_seq()}})) << c.params;
    ASSERT_FALSE(scoped_.table().last_hook()->loads().empty());
    EXPECT_EQ(scoped_.table().last_hook()->loads().back(), c.request) << c.params;
  }
  // A token is resolved before the handler runs: the hook gets its path.
  const std::string token = issue_file_token(*engine, "Dark.sound");
  ASSERT_TRUE(call("preset-load", engine, json{{"token", token}}));
  EXPECT_EQ(scoped_.table().last_hook()->loads().back(), (LoadRequest{Path{"Dark.sound"}, false}));
  // The token error keeps its own kind, not-found, which is joined to the message like a host
  // error's.
  EXPECT_EQ(call("preset-load", engine, json{{"token", "tk_00000000000000000000000000000000"}}),
            std::unexpected(history_invalid("not-found: token: unknown or forgotten (pick or drop the file again)")));
  // The hook's error reaches the editor as it is.
  EXPECT_EQ(call("preset-load", engine, json{{"name", "Nowhere"}}),
            std::unexpected(history_invalid("NotFound: no Sound Nowhere")));
}

TEST_F(HistoryWithTableTest, PreviewsMakeARunThatEndOrBrowseKeepKeepsAsOneRow) {
  auto engine = table_instance();
  // Both ways of ending a run go through the same engine, so the first run has to be closed before
  // the second pass begins.
  for (const char* method : {"browse-keep", "preset-load"}) {
    const json end = std::string(method) == "preset-load" ? json{{"end", true}} : json::object();
    ASSERT_TRUE(call("preset-load", engine, json{{"name", "Bright"}, {"preview", true}}));
    ASSERT_TRUE(call("preset-load", engine, json{{"name", "Dark"}, {"preview", true}}));
    ASSERT_TRUE(engine->browse_summary()) << method;
    // Counted while the run is open, so the + 1 further down is what keeping adds: one row for two
    // previews.
    const std::size_t rows = engine->journal_state().rows.size();
    const auto kept = call(method, engine, end);
    ASSERT_TRUE(kept) << method << " " << kept.error().message();
    EXPECT_EQ(*kept, (json{{"seq", engine->revision()}, {"revision", engine->event_seq()}})) << method;
    EXPECT_EQ(engine->journal_state().rows.size(), rows + 1) << method;
    EXPECT_FALSE(engine->browse_summary()) << method;
    EXPECT_EQ(engine->current_state().preset, "Dark") << method;
    // Nothing left to keep.
    EXPECT_EQ(call(method, engine, end), json::object()) << method;
  }
}

TEST_F(HistoryWithTableTest, AGroupOpensOnceEndsAsOneRowAndBlocksLoadsWhileOpen) {
  auto engine = table_instance();
  EXPECT_EQ(call("group-end", engine), std::unexpected(history_invalid("InvalidParams: no group is open")));
  EXPECT_EQ(call("group-begin", engine, json{{"label", "Sweep"}}), (json{{"opened", true}}));
  // A second begin does not nest and is no error; opened is false, and the one group-end below
  // closes the group.
  EXPECT_EQ(call("group-begin", engine, json{{"label", 5}}), (json{{"opened", false}}));
  // While the group is open, a load and a jump are refused, each with its own text.
  EXPECT_EQ(call("preset-load", engine, json{{"name", "Bright"}}),
            std::unexpected(history_invalid("InvalidParams: a group is open: close it before loading a Sound")));
  EXPECT_EQ(call("bookmark-jump", engine, json{{"seq", 0}}), std::unexpected(history_invalid("InvalidParams: a group is open")));
  // Counted with the group open, so the three edits must come out as 1 more row at the end.
  const std::size_t rows = engine->journal_state().rows.size();
  for (double value : {0.1, 0.2, 0.3}) {
    ASSERT_TRUE(engine->set_param("lin", value, Source::Ui));
  }
  const auto ended = call("group-end", engine);
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_EQ(*ended, (json{{"seq", engine->revision()}, {"revision", engine->event_seq()}}));
  ASSERT_EQ(engine->journal_state().rows.size(), rows + 1);
  EXPECT_EQ(engine->current_state().params.at("lin"), 0.3);
  // One undo takes the three edits back.
  ASSERT_TRUE(engine->undo());
  // 0.5 is the value from before the group, as the refused calls above changed nothing.
  EXPECT_EQ(engine->current_state().params.at("lin"), 0.5);
}

TEST(HistoryErrors, AHostErrorKeepsItsKindByNameItsMessageAndItsCode) {
  struct Case {
    HostError error;
    CommandError expected;
  };
  // A kind turns into its own name as text, while the message and the code are carried over
  // unchanged.
  const std::vector<Case> cases = {
      {{"no Branch 4", HostErrorKind::NotFound, -32023}, {"no Branch 4", "NotFound", -32023}},
      {{"unknown method group-end", HostErrorKind::UnknownMethod, -32601},
       {"unknown method group-end", "UnknownMethod", -32601}},
      {{"the journal is full", HostErrorKind::OverLimit, -32021}, {"the journal is full", "OverLimit", -32021}},
      {{"a group is open", HostErrorKind::InvalidParams, -32602}, {"a group is open", "InvalidParams", -32602}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_error_of(c.error), c.expected) << c.error.message;
  }
  // An UnknownMethod answers as the socket's unknown method of the full name.
  EXPECT_EQ(command_error_answer("group-end", command_error_of(cases[1].error)), history_unknown("group-end"));
  EXPECT_EQ(command_error_answer("branch-restore", command_error_of(cases[0].error)),
            history_invalid("NotFound: no Branch 4"));
}

}  // namespace
}  // namespace host
