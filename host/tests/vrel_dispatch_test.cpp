#include "host/vrel_dispatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"

namespace host {
namespace {

using nlohmann::json;

class VrelDispatchTest : public ::testing::Test, protected testing::VrelFixture {};

vrel::RouteError unknown(std::string method) { return {vrel::RouteErrorKind::UnknownMethod, std::move(method)}; }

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
    EXPECT_EQ(send("plugin." + method, json{{"instance", "01nope"}}),
              std::unexpected(vrel::RouteError{vrel::RouteErrorKind::PanelNotFound,
                                               "no plug-in instance `01nope` in this process"}))
        << method;
  }
}

TEST_F(VrelDispatchTest, InstancesAnswersWithoutAnyInstance) {
  EXPECT_EQ(send("plugin.instances", json::object()),
            (json{{"vrelPort", kPort}, {"connections", 0}, {"instances", json::array()}}));
}

TEST_F(VrelDispatchTest, InstancesListsEveryRegisteredInstance) {
  auto vst3 = add_instance();
  auto clap = add_instance(product_.descriptor, PluginFormat::Clap);
  vst3->set_host_name("Bitwig Studio");
  clap->raise_editor_count();
  open_connections_->store(3);

  const auto answer = send("plugin.instances", nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["vrelPort"], kPort);
  EXPECT_EQ((*answer)["connections"], 3);
  const json& list = (*answer)["instances"];
  ASSERT_EQ(list.size(), 2u);
  for (const json& entry : list) {
    const bool is_clap = entry["instance"] == clap->instance_id();
    EXPECT_EQ(entry, (json{{"instance", is_clap ? clap->instance_id() : vst3->instance_id()},
                           {"format", is_clap ? "clap" : "vst3"},
                           {"host", is_clap ? "" : "Bitwig Studio"},
                           {"editorOpen", is_clap}}));
  }
  clap->lower_editor_count();
  EXPECT_EQ(instance_entry_json(clap->instance_id(), *registry_->find_entry(clap->instance_id()))["editorOpen"],
            false);
}

TEST_F(VrelDispatchTest, APresetLoadNamingItsFileByATokenRunsOnlyWhenTheTokenResolves) {
  auto engine = HostEngine::create(product_.descriptor, PluginFormat::Vst3,
                                   {Preset{"Warm", {{"a_f_cutoff", 10.0}}, std::nullopt}});
  registry_->register_(engine);
  const std::string dropped =
      file_drop_tokens_json(*engine, {"/presets/warm.json"}, 0, 0)["tokens"][0]["token"].get<std::string>();
  auto other = add_instance();
  const std::string foreign =
      file_drop_tokens_json(*other, {"/presets/warm.json"}, 0, 0)["tokens"][0]["token"].get<std::string>();

  const std::size_t before = engine->history_length();
  struct Refused {
    json token;
    std::string message;
  };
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
  EXPECT_EQ(engine->history_length(), before);
  EXPECT_DOUBLE_EQ(engine->current_state().params.at("a_f_cutoff"), 64.0);

  const auto loaded = call("preset-load", engine, json{{"name", "Warm"}, {"token", dropped}, {"path", "/x"}});
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_GT(engine->history_length(), before);
  EXPECT_DOUBLE_EQ(engine->current_state().params.at("a_f_cutoff"), 10.0);
  // A null token is no token.
  EXPECT_TRUE(call("preset-load", engine, json{{"name", "Warm"}, {"token", nullptr}}));
}

}  // namespace
}  // namespace host
