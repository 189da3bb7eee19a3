/*
 * Drives notes, parameter sets and gestures, undo and redo, and the journal of a hooked instance,
 * and the hook that runs when a connection drops. Calls go in through `call_namespace`; the checks
 * then read the engine's state, history, last committed entry and sent note, so an answer with no
 * effect behind it fails. A gesture runs from a begin through its sets to an end or a release, and
 * its history row appears at the close. Journal rows come from a registered handler if there is
 * one, otherwise from the engine's entries rendered by the extension, and are cut by count and by
 * bytes.
 */
#include "host/vrel_hooked_methods.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"
#include "host/vrel_engine_methods.h"
#include "vrel-socket/route_error.h"

namespace host {
namespace {

using nlohmann::json;

using testing::Note;

class VrelHookedMethodsTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // Members are initialised in the order they are declared, so `hooked_` must stay above
  // `engine_`, which copies its pointer from it.
  VrelHookedMethodsTest() : hooked_(add_hooked_instance()), engine_(hooked_.engine) {}

  std::optional<Note> sent_note() { return testing::take_sent_note(*engine_); }
  // Reports the counters as they stand now. For a method that changes the engine, call it after
  // that method, or the comparison misses the change.
  json seq_revision() const { return json{{"seq", engine_->revision()}, {"revision", engine_->event_seq()}}; }
  // Alternates 1.0 and 2.0 so that neighbouring sets differ in value. A failed ASSERT leaves just
  // this helper; the test that called it runs on.
  void commit_param_sets(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(engine_->set_param("a_f_cutoff", (i % 2 == 0) ? 1.0 : 2.0, Source::Ui));
    }
  }
  // An error answer gives null, which fails the callers' array checks and comparisons instead of
  // reading a value that is not there.
  static json rows_of(const MethodAnswer& answer) { return answer ? answer->value("rows", json()) : json(); }

  HookedInstance hooked_;
  std::shared_ptr<HostEngine> engine_;
};

TEST_F(VrelHookedMethodsTest, Notes) {
  struct Case {
    std::string params;
    std::optional<Note> sent;  // none: refused with the note-number error
  };
  // `note` has to be a JSON integer, so 60.0 is refused although it is whole. `velocity` is
  // forgiving: 0 is raised to 1, 300 is lowered to 127, and 64.5 falls back to 100 as a missing
  // one does. An `on` that is the number 0 and not the boolean false still counts as on.
  const std::vector<Case> cases = {
      {R"({"note": 127})", Note{127, true, 100}},
      {R"({"note": 128})", {}},
      {R"({"note": -1})", {}},
      {R"({"note": 60.0})", {}},
      {R"({"note": "60"})", {}},
      {R"({})", {}},
      {R"({"note": 60, "velocity": 0})", Note{60, true, 1}},
      {R"({"note": 60, "velocity": 300})", Note{60, true, 127}},
      {R"({"note": 60, "velocity": 64.5})", Note{60, true, 100}},
      {R"({"note": 60, "on": 0})", Note{60, true, 100}},
      {R"({"note": 60, "on": false, "velocity": 5})", Note{60, false, 5}},
  };
  for (const Case& c : cases) {
    const MethodAnswer answer = call_namespace("note", engine_, json::parse(c.params));
    if (c.sent) {
      EXPECT_EQ(answer, (json{{"ok", true}})) << c.params;
    } else {
      EXPECT_EQ(answer, std::unexpected(note_number_error())) << c.params;
    }
    // Checked for the refused cases too, where no note may have been sent.
    EXPECT_EQ(sent_note(), c.sent) << c.params;
  }
}

TEST_F(VrelHookedMethodsTest, ParameterSetsAndGestures) {
  // A boolean is accepted as a number and stored as 1.0. A string is refused even when its text is
  // numeric.
  MethodAnswer answer = call_namespace("param-set", engine_, json{{"key", "midi_thru"}, {"value", true}});
  EXPECT_EQ(answer, seq_revision());
  EXPECT_EQ(engine_->current_state().params.at("midi_thru"), 1.0);
  EXPECT_EQ(call_namespace("param-set", engine_, json{{"key", "midi_thru"}, {"value", "0.5"}}),
            std::unexpected(invalid_params_error("missing numeric param `value`")));
  EXPECT_EQ(call_namespace("param-set", engine_, json{{"value", 1}}),
            std::unexpected(invalid_params_error("missing string param `key`")));
  EXPECT_EQ(call_namespace("param-set", engine_, json{{"key", "nope"}, {"value", 1}}),
            std::unexpected(invalid_params_error("unknown param nope")));

  // Taken before the gesture opens. The sets to 30 and 40 must leave this count alone, and the end
  // adds one row for both.
  const std::size_t rows = engine_->history_length();
  EXPECT_EQ(call_namespace("param-begin", engine_, json{{"key", "a_f_cutoff"}}), (json{{"ok", true}, {"opened", true}}));
  // Opening a gesture that is already open is no error; `opened` false tells the caller that this
  // call did not start it.
  EXPECT_EQ(call_namespace("param-begin", engine_, json{{"key", "a_f_cutoff"}}), (json{{"ok", true}, {"opened", false}}));
  EXPECT_EQ(call_namespace("param-begin", engine_, json{{"key", "nope"}}),
            std::unexpected(invalid_params_error("unknown param nope")));
  ASSERT_TRUE(call_namespace("param-set", engine_, json{{"key", "a_f_cutoff"}, {"value", 30}}));
  ASSERT_TRUE(call_namespace("param-set", engine_, json{{"key", "a_f_cutoff"}, {"value", 40}}));
  EXPECT_EQ(engine_->history_length(), rows);
  answer = call_namespace("param-end", engine_, json{{"key", "a_f_cutoff"}});
  EXPECT_EQ(answer, seq_revision());
  EXPECT_EQ(engine_->history_length(), rows + 1);
  // The entry spans the whole gesture: `prev` is 64.0, the value before it began, and `value` is
  // the last one set, so 30 does not appear.
  EXPECT_EQ(engine_->applied_commands().back().entry.payload,
            (json{{"key", "a_f_cutoff"}, {"prev", 64.0}, {"value", 40.0}}));
  EXPECT_EQ(call_namespace("param-end", engine_, json::object()),
            std::unexpected(invalid_params_error("missing string param `key`")));
}

TEST_F(VrelHookedMethodsTest, ADroppedConnectionCommitsItsOpenGestureAndReleasesProductGestures) {
  ASSERT_TRUE(call_namespace("param-begin", engine_, json{{"key", "b_f_cutoff"}}));
  ASSERT_TRUE(call_namespace("param-set", engine_, json{{"key", "b_f_cutoff"}, {"value", 12}}));
  // Read while the gesture is still open, so the set to 12 is not counted yet.
  const std::size_t rows = engine_->history_length();
  auto disabled = add_hooked_instance();
  disabled.engine->set_state_ext_disabled(true);

  // Each held subject comes with its instance id. A bare name is a parameter gesture and gets
  // committed. A leading `~` marks a product gesture, and the extension is given the name without
  // it: `~group` arrives as `group`. With the hook disabled the extension is not told at all.
  make_release_hook(registry_)({{engine_->instance_id(), "b_f_cutoff"},
                                {engine_->instance_id(), "~group"},
                                {disabled.engine->instance_id(), "~macro"}});

  EXPECT_EQ(engine_->history_length(), rows + 1);
  const vrel::CommittedEntry last = engine_->applied_commands().back();
  EXPECT_EQ(last.entry.type_, "param.set");
  EXPECT_EQ(last.entry.payload, (json{{"key", "b_f_cutoff"}, {"prev", 64.0}, {"value", 12.0}}));
  EXPECT_EQ(hooked_.extension->released(), (std::vector<std::string>{"group"}));
  EXPECT_TRUE(disabled.extension->released().empty());
}

// The product's subject-released may fail; the other held gestures are
// released all the same.
TEST_F(VrelHookedMethodsTest, AFailingReleaseDoesNotKeepTheOthersOpen) {
  struct ThrowingExtension final : ProductSocketExtension {
    void subject_released(const std::weak_ptr<HostEngine>& engine, std::string_view) override {
      EXPECT_FALSE(engine.expired());
      throw std::runtime_error("release failed");
    }
  };
  // Built by hand because it needs its own extension. It also has to be registered, since the
  // release hook is given the instance's id and not the engine.
  auto engine = HostEngine::create(product_.descriptor, PluginFormat::Vst3, {});
  engine->install_state_ext_for_testing(std::make_shared<testing::TestStateExtHook>(),
                                        std::make_shared<ThrowingExtension>());
  registry_->register_(engine);
  ASSERT_TRUE(engine->begin_param_gesture("a_f_cutoff"));
  ASSERT_TRUE(engine->set_param("a_f_cutoff", 5.0, Source::Ui));
  const std::size_t rows = engine->history_length();
  // The subject that throws has to come first. In the other order the parameter gesture would be
  // closed before the exception, and the test would prove nothing.
  make_release_hook(registry_)({{engine->instance_id(), "~macro"}, {engine->instance_id(), "a_f_cutoff"}});
  EXPECT_EQ(engine->history_length(), rows + 1);
}

TEST_F(VrelHookedMethodsTest, UndoAndRedoWithoutAProductTableStepTheStoreOrAnswerAVrelError) {
  commit_param_sets(2);
  const json head = engine_->current_state().to_json_value();
  const MethodAnswer undone = call_namespace("undo", engine_);
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(undone->value("revision", json()), seq_revision()["revision"]);
  EXPECT_NE(engine_->current_state().to_json_value(), head);
  // The two commits start as {2, 0}: undo moves one across to {1, 1}, and the redo below moves it
  // back.
  EXPECT_EQ(engine_->history(), (History{1, 1}));
  const MethodAnswer redone = call_namespace("redo", engine_);
  ASSERT_TRUE(redone.has_value());
  EXPECT_EQ(engine_->current_state().to_json_value(), head);
  EXPECT_EQ(engine_->history(), (History{2, 0}));

  // Recorded because a redo with nothing to redo must leave both counters as they are, as well as
  // the state.
  const json before = seq_revision();
  const MethodAnswer nothing = call_namespace("redo", engine_);
  EXPECT_EQ(nothing, std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, "no command in redo stack"}));
  ASSERT_FALSE(nothing.has_value());
  // The route error holds the bare text; turning it into a reply adds the prefix `vrel error: `
  // and the code -32010.
  EXPECT_EQ(vrel::reply_error_of(nothing.error()),
            (vrel::ReplyError{-32010, "vrel error: no command in redo stack"}));
  EXPECT_EQ(engine_->current_state().to_json_value(), head);
  EXPECT_EQ(seq_revision(), before);
}

TEST_F(VrelHookedMethodsTest, JournalLimitTakesAWholeNumberCappedAt200) {
  // More commits than the cap of 200, so a limit of 1000 would show 250 rows if the cap were lost.
  commit_param_sets(250);
  struct Case {
    std::string limit;  // the JSON text; empty for a missing member
    std::size_t rows;
  };
  // Zero is a real limit and gives no rows. Negative numbers, floats and strings fall back to the
  // default of 50 without an error, even 7.0, which `whole_number_param` would read as 7.
  const std::vector<Case> cases = {{"0", 0},   {"1", 1},    {"1000", 200}, {"200", 200}, {"-5", 50},
                                   {"2.5", 50}, {"\"7\"", 50}, {"7.0", 50},  {"", 50}};
  for (const Case& c : cases) {
    const json params = c.limit.empty() ? json::object() : json{{"limit", json::parse(c.limit)}};
    const json rows = rows_of(call_namespace("journal", engine_, params));
    ASSERT_TRUE(rows.is_array()) << c.limit;
    EXPECT_EQ(rows.size(), c.rows) << c.limit;
  }
  // Newest first, as the engine keeps them.
  const json rows = rows_of(call_namespace("journal", engine_, json{{"limit", 2}}));
  // The newest entry's `seq` equals the engine's `revision()`, and older entries count down from
  // there.
  EXPECT_EQ(rows[0]["seq"], engine_->revision());
  EXPECT_EQ(rows[1]["seq"], engine_->revision() - 1);
}

TEST_F(VrelHookedMethodsTest, JournalRowsAreTheProductsRenderingOfEachEntry) {
  commit_param_sets(4);
  // Four commits get the seqs 0 to 3 and are rendered newest first, so the two failures, 2 and 1,
  // fall in the middle of the list.
  hooked_.extension->journal_row_script = [](const json& entry) -> std::expected<json, std::string> {
    const std::uint64_t seq = entry["seq"].get<std::uint64_t>();
    if (seq == 1) return std::unexpected("cannot render");
    if (seq == 2) throw std::runtime_error("render failed");
    return json{{"row", seq}};
  };
  // A row that fails to render, by an error or a throw, keeps its place as
  // null.
  EXPECT_EQ(rows_of(call_namespace("journal", engine_)),
            (json::array({{{"row", 3}}, nullptr, nullptr, {{"row", 0}}})));
  // No rows for an instance without the hook, through either dispatcher.
  auto plain = add_instance();
  EXPECT_TRUE(journal_rows(*plain, 50).empty());
}

TEST_F(VrelHookedMethodsTest, JournalRowsAreCutToTheByteBudget) {
  // Two rows of 30,000 bytes each do not fit in 60,000 with the brackets and
  // separators; the small rows after the cut go with it.
  const json big = std::string(29'998, 'x');  // 30,000 bytes quoted
  const json small = 1;
  // Both big rows would need 2 + 30,001 + 30,001 = 60,004 bytes. A small row would still fit after
  // the first big one, but the list is cut at the first row that does not fit, so what remains is
  // the unbroken start of it.
  json answered = json::array({big, big, small, small});
  // Holds `answered` by reference, so assigning new rows below changes the answer without
  // registering again.
  product_handlers_->register_("journal", [&answered](const auto&, const json&) -> std::expected<json, CommandError> {
    return answered;
  });
  EXPECT_EQ(rows_of(call_namespace("journal", engine_)), json::array({big}));
  // Rows that fit exactly: 2 + (30,000 + 1) + (29,996 + 1) = 60,000.
  const json fits = std::string(29'994, 'y');
  // The first two rows use up the budget, so even the one-digit row is dropped. A miscounted
  // bracket or separator would show here.
  answered = json::array({big, fits, small});
  EXPECT_EQ(rows_of(call_namespace("journal", engine_)), json::array({big, fits}));
  EXPECT_EQ(kJournalRowBudget, 60'000u);
}

TEST_F(VrelHookedMethodsTest, JournalHandlerAnswers) {
  json seen;
  json answered;
  product_handlers_->register_("journal", [&](const auto& engine, const json& params) -> std::expected<json, CommandError> {
    EXPECT_EQ(engine, engine_);
    seen = params;
    // The string `fail` is the switch that makes this handler return an error; other values are
    // answered as they are.
    if (answered == "fail") return std::unexpected(CommandError{"journal is locked", "conflict", -32022});
    return answered;
  });
  answered = json::array();
  for (int i = 0; i < 300; ++i) answered.push_back(json{{"n", i}});
  // The limit works twice: the handler is told 200 instead of 1000, and the 300 rows it answers
  // are still cut to the first 200. The handler's params are rebuilt, so `other` does not reach
  // it.
  const json rows = rows_of(call_namespace("journal", engine_, json{{"limit", 1000}, {"other", 1}}));
  EXPECT_EQ(seen, (json{{"limit", 200}}));
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows[199], (json{{"n", 199}}));

  struct Case {
    json answered;
    MethodAnswer answer;
  };
  // Rows must come as a bare list: an object that already holds `rows` is refused and not
  // unwrapped. Null is reported in its own words.
  const std::vector<Case> cases = {
      {json{{"rows", json::array()}},
       std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel,
                                        "plugin.journal: the engine answered a non-list instead of rows"})},
      {7, std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel,
                                           "plugin.journal: the engine answered a non-list instead of rows"})},
      {nullptr, std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel,
                                                 "plugin.journal: the engine answered null instead of rows"})},
      {"fail", std::unexpected(invalid_params_error("conflict: journal is locked"))},
      {json::array({1, 2}), json{{"rows", json::array({1, 2})}}},
  };
  for (const Case& c : cases) {
    answered = c.answered;
    EXPECT_EQ(call_namespace("journal", engine_), c.answer) << c.answered.dump();
  }
}

}  // namespace
}  // namespace host
