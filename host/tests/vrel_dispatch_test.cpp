/*
 * Sends method names with JSON params through the dispatcher and checks which part answers and how
 * a refusal is worded. The fixture's `send` takes the full name, while `call` takes the name
 * without its `plugin.` prefix and the engine it is meant for. An engine has to be in the registry
 * to be found by its id. Handlers entered in the shared product table can take part in an answer,
 * and the tests look at a method with and without them.
 */
#include "host/vrel_dispatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/file_tokens.h"
#include "host/history_commands.h"
#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"

namespace host {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so instances, handlers and the connection count
// set up in one test do not reach the next.
class VrelDispatchTest : public ::testing::Test, protected testing::VrelFixture {};

// The error carries the full method name, prefix included; the wording around it is added later,
// when the reply is made.
vrel::RouteError unknown(std::string method) { return {vrel::RouteErrorKind::UnknownMethod, std::move(method)}; }

// Each request names a registered instance, so a refusal here is about the method name and not
// about the lookup. The two stores differ: the patch store turns down a strange name as invalid
// params, while names declined by the session store end as unknown methods.
TEST_F(VrelDispatchTest, NamesOutsideTheTableGoByPrefixOrAreUnknown) {
  auto engine = add_instance();
  struct Case {
    std::string method;
    MethodAnswer answer;
  };
  const std::vector<Case> cases = {
      // Too short to be a patch store name.
      {"plugin.patc", std::unexpected(unknown("plugin.patc"))},
      {"plugin.patch", std::unexpected(unknown("plugin.patch"))},
      // Offered to the patch store, which refuses a name it does not know
      // as one of its own errors.
      {"plugin.patch-", std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams,
                                                         "unknown method plugin.patch-"})},
      {"plugin.patch-nope", std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams,
                                                             "unknown method plugin.patch-nope"})},
      // Letter case counts: not the patch prefix.
      {"plugin.Patch-list", std::unexpected(unknown("plugin.Patch-list"))},
      // Sent to the session store, which declines what it does not know.
      {"plugin.session-", std::unexpected(unknown("plugin.session-"))},
      {"plugin.learn-", std::unexpected(unknown("plugin.learn-"))},
      {"plugin.prefs-", std::unexpected(unknown("plugin.prefs-"))},
      {"plugin.about-set", std::unexpected(unknown("plugin.about-set"))},
      // Methods only the hooked dispatcher answers.
      {"plugin.pick-file", std::unexpected(unknown("plugin.pick-file"))},
      {"plugin.stream-open", std::unexpected(unknown("plugin.stream-open"))},
      {"plugin.bookmark-set", std::unexpected(unknown("plugin.bookmark-set"))},
      // No dot: the routed name is empty.
      {"plugin", std::unexpected(unknown("plugin."))},
      // Only what follows the first dot is routed.
      {"plugin.note.x", std::unexpected(unknown("plugin.note.x"))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(send(c.method, json{{"instance", engine->instance_id()}}), c.answer) << c.method;
  }
}

TEST_F(VrelDispatchTest, TheSessionStoreAnswersItsOwnNames) {
  auto engine = add_instance();
  const auto about = call("about-get", engine);
  ASSERT_TRUE(about) << about.error().message();
  EXPECT_TRUE(about->is_object());
  const auto session = call("session-get", engine);
  ASSERT_TRUE(session) << session.error().message();
}

// The remaining params are left out as well, which shows the order of the checks: `note` without a
// note number still reports the instance first. A name newly routed to an instance belongs in this
// list.
TEST_F(VrelDispatchTest, EveryRoutedNameResolvesItsInstanceFirst) {
  const std::vector<std::string> routed = {
      "note", "undo", "redo", "hello", "state", "doc-get", "journal", "param-set", "param-begin", "param-end",
      "preset-load", "cable-connect", "cable-disconnect", "doc-command", "samples-tag", "samples-kit",
      "samples-pick", "samples-slot", "samples-state", "samples-rescan", "samples-search", "samples-load-kit",
      "samples-audition", "samples-open-last", "set-offer", "set-offer-install", "set-offer-dismiss",
      "patch-list", "session-get", "about-get"};
  for (const std::string& method : routed) {
    EXPECT_EQ(send("plugin." + method, json::object()),
              std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams,
                                               "missing string param `instance`"}))
        << method;
    // An id nobody registered must give the error that names the id, not the one for a missing
    // param.
    EXPECT_EQ(send("plugin." + method, json{{"instance", "01nope"}}),
              std::unexpected(vrel::RouteError{vrel::RouteErrorKind::PanelNotFound,
                                               "no plug-in instance `01nope` in this process"}))
        << method;
  }
}

// With an empty registry the port and the connection count are still reported, and the list is an
// empty array rather than null.
TEST_F(VrelDispatchTest, InstancesAnswersWithoutAnyInstance) {
  EXPECT_EQ(send("plugin.instances", json::object()),
            (json{{"vrelPort", kPort}, {"connections", 0}, {"instances", json::array()}}));
}

TEST_F(VrelDispatchTest, InstancesListsEveryRegisteredInstance) {
  auto vst3 = add_instance();
  auto clap = add_instance(product_.descriptor, PluginFormat::Clap);
  vst3->set_host_name("Bitwig Studio");
  clap->raise_editor_count();
  // The dispatcher reads this shared counter when it answers, so the value stored here must come
  // back as `connections`.
  open_connections_->store(3);

  // Null params are as good as an empty object, since this method needs none.
  const auto answer = send("plugin.instances", nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["vrelPort"], kPort);
  EXPECT_EQ((*answer)["connections"], 3);
  const json& list = (*answer)["instances"];
  ASSERT_EQ(list.size(), 2u);
  for (const json& entry : list) {
    // Entries are matched by id, so the test does not depend on the order in which the registry
    // lists them. The second instance was given no host name and shows an empty one, and its
    // raised editor count makes it the only one with an open editor.
    const bool is_clap = entry["instance"] == clap->instance_id();
    EXPECT_EQ(entry, (json{{"instance", is_clap ? clap->instance_id() : vst3->instance_id()},
                           {"format", is_clap ? "clap" : "vst3"},
                           {"host", is_clap ? "" : "Bitwig Studio"},
                           {"editorOpen", is_clap}}));
  }
  clap->lower_editor_count();
  // One raise and one lower cancel out, and the entry is built again from the registry, so it
  // shows the editor as closed.
  EXPECT_EQ(instance_entry_json(clap->instance_id(), *registry_->find_entry(clap->instance_id()))["editorOpen"],
            false);
}

// The preset is found by its name, but a token sent along must still resolve before anything is
// loaded. Tokens belong to the engine that issued them: one made for another instance is refused
// with the same words as one that was never issued.
TEST_F(VrelDispatchTest, APresetLoadNamingItsFileByATokenRunsOnlyWhenTheTokenResolves) {
  // The engine is created by hand because it needs a preset of its own, and it must then be
  // registered, or requests naming its id would not find it.
  auto engine = HostEngine::create(product_.descriptor, PluginFormat::Vst3,
                                   {Preset{"Warm", {{"a_f_cutoff", 10.0}}, std::nullopt}});
  registry_->register_(engine);
  const std::string dropped =
      file_drop_tokens_json(*engine, {"/presets/warm.json"}, 0, 0)["tokens"][0]["token"].get<std::string>();
  auto other = add_instance();
  const std::string foreign =
      file_drop_tokens_json(*other, {"/presets/warm.json"}, 0, 0)["tokens"][0]["token"].get<std::string>();

  // Taken after the tokens were made, so that only the preset loads below can change the count.
  const std::size_t before = engine->history_length();
  struct Refused {
    json token;
    std::string message;
  };
  // A token of the wrong type is told apart from an unknown one: 5 gives "invalid", while a string
  // that does not resolve gives "not-found". Both reach the caller as invalid params with the kind
  // in front of the message.
  const std::vector<Refused> refused = {
      {"tk_00000000000000000000000000000000",
       "not-found: token: unknown or forgotten (pick or drop the file again)"},
      {foreign, "not-found: token: unknown or forgotten (pick or drop the file again)"},
      {5, "invalid: token: expected a string"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(call("preset-load", engine, json{{"name", "Warm"}, {"token", r.token}}),
              std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams, r.message}))
        << r.token.dump();
  }
  // A refused load must leave no trace: the history has not grown and the cutoff still has its
  // starting value of 64, not the preset's 10.
  EXPECT_EQ(engine->history_length(), before);
  EXPECT_DOUBLE_EQ(engine->current_state().params.at("a_f_cutoff"), 64.0);

  // The path beside the name does not get in the way: the named preset sets the cutoff to 10 and
  // the history grows.
  const auto loaded = call("preset-load", engine, json{{"name", "Warm"}, {"token", dropped}, {"path", "/x"}});
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_GT(engine->history_length(), before);
  EXPECT_DOUBLE_EQ(engine->current_state().params.at("a_f_cutoff"), 10.0);
  // A null token is no token.
  EXPECT_TRUE(call("preset-load", engine, json{{"name", "Warm"}, {"token", nullptr}}));
}

// The socket's start enters the history handlers in the table; an instance
// without a product table still has these names answered by the hooked
// dispatcher alone.
TEST_F(VrelDispatchTest, HistoryNamesOfTheHookedDispatcherAreUnknownHereWithTheirHandlersEntered) {
  // The handlers go into the table on purpose, since the point is that their presence alone does
  // not make these names known to this dispatcher.
  register_history_handlers(*product_handlers_);
  auto engine = add_instance();
  struct Case {
    std::string method;
    json params;
  };
  const std::vector<Case> cases = {
      {"browse-keep", json::object()},        {"branch-list", json::object()},
      {"branch-restore", json{{"id", 0}}},    {"bookmark-clear", json{{"seq", 0}}},
      {"group-begin", json{{"label", "x"}}},  {"group-end", json::object()},
      {"bookmark-set", json{{"seq", 0}}},     {"bookmark-jump", json{{"seq", 0}}},
  };
  for (const Case& c : cases) {
    const MethodAnswer answer = call(c.method, engine, c.params);
    EXPECT_EQ(answer, std::unexpected(unknown("plugin." + c.method))) << c.method;
    // Reading error() of an expected that holds a value is undefined, so the test stops here if a
    // method did answer.
    ASSERT_FALSE(answer) << c.method;
    // The same refusal is checked in its reply form, where the kind becomes code -32005 and the
    // name becomes a sentence such as "unknown method: plugin.group-end".
    EXPECT_EQ(vrel::reply_error_of(answer.error()),
              (vrel::ReplyError{-32005, "unknown method: plugin." + c.method}));
  }
}

// With the handlers entered, a request that has a name must still load the preset, even with a
// path or an `end` flag beside it, and an unknown name must still be refused by that name.
TEST_F(VrelDispatchTest, ANamedPresetLoadsWithTheHistoryHandlersEntered) {
  register_history_handlers(*product_handlers_);
  auto engine = HostEngine::create(product_.descriptor, PluginFormat::Vst3,
                                   {Preset{"Warm", {{"a_f_cutoff", 10.0}}, std::nullopt}});
  registry_->register_(engine);
  struct Case {
    json params;
  };
  // A name wins over a path and a browse run's end.
  const std::vector<Case> cases = {{json{{"name", "Warm"}}},
                                   {json{{"name", "Warm"}, {"path", "/x.sound"}}},
                                   {json{{"name", "Warm"}, {"end", true}}}};
  for (const Case& c : cases) {
    // Each round starts from 64 again. Without this, the 10 left by the first load would let the
    // later rounds pass even if they loaded nothing.
    ASSERT_TRUE(engine->set_param("a_f_cutoff", 64.0, Source::Ui));
    const auto loaded = call("preset-load", engine, c.params);
    ASSERT_TRUE(loaded) << c.params << " " << loaded.error().message();
    // The answer's `seq` is compared with the engine's revision() after the load, so it must
    // describe the state the load produced and not the one before.
    EXPECT_EQ((*loaded)["seq"], engine->revision()) << c.params;
    EXPECT_EQ((*loaded)["state"]["preset"], "Warm") << c.params;
    EXPECT_DOUBLE_EQ(engine->current_state().params.at("a_f_cutoff"), 10.0) << c.params;
  }
  EXPECT_EQ(call("preset-load", engine, json{{"name", "Cold"}}),
            std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams, "no preset named Cold"}));
  // Without a name the handler answers as before.
  EXPECT_EQ(call("preset-load", engine, json::object()),
            std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams,
                                             "invalid: preset-load: a name, a path or a token"}));
}

// The test replaces the journal's source step by step: no handler, the history handler, a handler
// that records its params, and one that answers null. Registering a name again replaces the
// earlier handler, so the order of these steps matters.
TEST_F(VrelDispatchTest, TheJournalAnswersTheHandlersListOfRows) {
  auto engine = add_instance();
  // Three edits against a limit of 2, so that the limit has more edits than it may list.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(engine->set_param("a_f_cutoff", i + 1.0, Source::Ui));
  }
  // Without a handler: the engine's own rows.
  const auto own = call("journal", engine, json{{"limit", 2}});
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(*own, json(engine->journal_entries(2)));

  // The history handler lists the same rows through the same answer.
  register_history_handlers(*product_handlers_);
  // Compared with the answer taken before the handlers were entered; no edit lies between the two
  // calls, so both must list the same rows.
  EXPECT_EQ(call("journal", engine, json{{"limit", 2}}), own);

  // A product's own handler is the one asked, with the limit it was given,
  // and never answers more than that.
  std::vector<json> asked;
  // The handler keeps a reference to `asked`, so the vector has to live for as long as this
  // handler can be called. It ignores the limit and answers three rows each time, which leaves the
  // cutting to the dispatcher.
  product_handlers_->register_("journal", [&asked](const auto&, const json& params) -> std::expected<json, CommandError> {
    asked.push_back(params);
    return json::array({json{{"seq", 9}}, json{{"seq", 8}}, json{{"seq", 7}}});
  });
  struct Case {
    json limit;
    std::uint64_t asked;
    json entries;
  };
  // A limit of 2 is passed on and the three rows are cut to the first two. The text "ten" is no
  // number and becomes the default of 50, and 1000 is lowered to 200; three rows fit within both.
  const std::vector<Case> cases = {
      {2, 2, json::array({json{{"seq", 9}}, json{{"seq", 8}}})},
      {"ten", 50, json::array({json{{"seq", 9}}, json{{"seq", 8}}, json{{"seq", 7}}})},
      {1000, 200, json::array({json{{"seq", 9}}, json{{"seq", 8}}, json{{"seq", 7}}})},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that the size of one further down proves the handler was asked
    // exactly once.
    asked.clear();
    const auto listed = call("journal", engine, json{{"limit", c.limit}});
    ASSERT_TRUE(listed) << c.limit << " " << listed.error().message();
    EXPECT_EQ(*listed, c.entries) << c.limit;
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (json{{"limit", c.asked}})) << c.limit;
  }
  // An answer that is null instead of a list is reported as an error of kind `Vrel`, not as
  // invalid params and not as an empty journal. The message names the method and what came back.
  product_handlers_->register_("journal", [](const auto&, const json&) -> std::expected<json, CommandError> {
    return json();
  });
  EXPECT_EQ(call("journal", engine),
            std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel,
                                             "plugin.journal: the engine answered null instead of rows"}));
}

}  // namespace
}  // namespace host
