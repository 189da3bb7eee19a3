/*
 * Runs session commands by method name against a real engine and compares their replies and
 * refusals as whole values. The commands read and change the entry that the process-wide
 * SessionStore holds for the engine's instance id, so what one call or a direct write to the store
 * changes shows in the next session-get. Preferences and product facts are checked through the
 * fixture's descriptor instead. Each test builds a fixture, and with it an engine, of its own.
 */
#include "host/session_commands.h"

#include <gtest/gtest.h>

#include "common/json_write.h"

#include "host/host_engine.h"
#include "host/midi_learn.h"
#include "host/session_store.h"
#include "host/tests/learn_product.h"

namespace host {
namespace {

using host::testing::LearnProduct;

class SessionCommandsTest : public ::testing::Test {
 protected:
  // Needs product_ to be built before engine_, which the order of the two members below ensures.
  SessionCommandsTest() : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, {})) {}

  std::expected<nlohmann::json, SessionCommandError> call(std::string_view method,
                                                          const nlohmann::json& params = nlohmann::json::object()) {
    return handle_session_command(*engine_, method, params);
  }

  static SessionCommandError refused(std::string message) {
    return SessionCommandError{SessionCommandErrorKind::Refused, std::move(message)};
  }

  // Writes the slot straight into the store, so a test can have bindings without starting a learn
  // and feeding it a controller. The store's lock is held until this returns; the commands are
  // called only afterwards.
  void bind(std::uint8_t cc, std::string key) {
    auto entries = SessionStore::process().lock();
    SessionStore::entry(*entries, engine_->instance_id()).learn[cc] = LearnSlot{true, std::move(key)};
  }

  nlohmann::json learn_list() { return call("session-get")->at("learn"); }

  LearnProduct product_;
  std::shared_ptr<HostEngine> engine_;
};

TEST_F(SessionCommandsTest, EditorSessionIsKeptUpToItsSizeLimit) {
  // {"p":"..."} is 8 bytes around the text: 65,536 bytes of compact JSON
  // are kept, one more is refused.
  const nlohmann::json at_limit = {{"p", std::string(65536 - 8, 'x')}};
  const nlohmann::json over = {{"p", std::string(65537 - 8, 'x')}};
  // The sizes are checked first, so a failure below speaks of the limit and not of a miscounted
  // test text.
  ASSERT_EQ(common::json_text_size(at_limit), 65536u);
  ASSERT_EQ(common::json_text_size(over), 65537u);
  EXPECT_EQ(call("session-set", {{"editor", at_limit}}), (nlohmann::json{{"ok", true}}));
  EXPECT_EQ(call("session-set", {{"editor", over}}), std::unexpected(refused("the editor's session is over 64 KB")));
  EXPECT_EQ(call("session-set", {{"editor", "text"}}), std::unexpected(refused("missing object param `editor`")));
  // Params that are no object at all are refused like an object without `editor`.
  EXPECT_EQ(call("session-set", nlohmann::json::array()), std::unexpected(refused("missing object param `editor`")));
  // A refusal changes nothing.
  EXPECT_EQ(call("session-get")->at("editor"), at_limit);
}

// The refusals cover a missing key, a key of the wrong type, an unknown parameter, and a known
// parameter that may not be learned. None of them leaves a learn pending.
TEST_F(SessionCommandsTest, LearnStartRefusals) {
  EXPECT_EQ(call("learn-start"), std::unexpected(refused("missing param `key`")));
  EXPECT_EQ(call("learn-start", {{"key", 7}}), std::unexpected(refused("missing param `key`")));
  EXPECT_EQ(call("learn-start", {{"key", "nope"}}), std::unexpected(refused("no parameter nope")));
  EXPECT_EQ(call("learn-start", {{"key", "midi_thru"}}),
            std::unexpected(refused("midi_thru is a service of the plug-in, not a control a controller moves")));
  EXPECT_EQ(call("session-get")->at("pending"), nullptr);

  EXPECT_EQ(call("learn-start", {{"key", "a_f_cutoff"}}), (nlohmann::json{{"pending", "a_f_cutoff"}}));
  // A second start replaces the pending key without a cancel in between.
  EXPECT_EQ(call("learn-start", {{"key", "b_f_cutoff"}}), (nlohmann::json{{"pending", "b_f_cutoff"}}));
  EXPECT_EQ(call("learn-cancel"), (nlohmann::json{{"pending", nullptr}}));
  EXPECT_EQ(call("session-get")->at("pending"), nullptr);
}

// Both filters work as a union: a binding goes if its controller or its key matches. 263 modulo
// 256 is 7, so the first case clears slot 7 and leaves 9 and 10. In "either", 9 goes by controller
// and 7 and 10 by key. A filter that does not count as present clears nothing, so 7.0 leaves all
// three although it equals 7.
TEST_F(SessionCommandsTest, LearnClearFilters) {
  const struct {
    const char* name;
    nlohmann::json params;
    nlohmann::json left;
  } cases[] = {
      {"controller modulo 256", {{"cc", 263}}, {{{"cc", 9}, {"key", "b_f_cutoff"}}, {{"cc", 10}, {"key", "a_f_cutoff"}}}},
      {"key", {{"key", "a_f_cutoff"}}, {{{"cc", 9}, {"key", "b_f_cutoff"}}}},
      {"either", {{"cc", 9}, {"key", "a_f_cutoff"}}, nlohmann::json::array()},
      {"neither", nlohmann::json::object(),
       {{{"cc", 7}, {"key", "a_f_cutoff"}}, {{"cc", 9}, {"key", "b_f_cutoff"}}, {{"cc", 10}, {"key", "a_f_cutoff"}}}},
      {"negative or fractional controllers count as absent",
       {{"cc", -7}, {"key", 9}},
       {{{"cc", 7}, {"key", "a_f_cutoff"}}, {{"cc", 9}, {"key", "b_f_cutoff"}}, {{"cc", 10}, {"key", "a_f_cutoff"}}}},
      {"fraction", {{"cc", 7.0}},
       {{{"cc", 7}, {"key", "a_f_cutoff"}}, {{"cc", 9}, {"key", "b_f_cutoff"}}, {{"cc", 10}, {"key", "a_f_cutoff"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bind(7, "a_f_cutoff");
    bind(9, "b_f_cutoff");
    bind(10, "a_f_cutoff");
    const auto reply = call("learn-clear", c.params);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("learn"), c.left);
    EXPECT_EQ(*reply, *call("session-get"));
    // The two keys cover slots 7, 9 and 10, so the next case starts from its own three bindings
    // alone.
    call("learn-clear", {{"key", "a_f_cutoff"}});
    call("learn-clear", {{"key", "b_f_cutoff"}});
  }
}

// Names that share a prefix with real commands, and the empty name, are reported as unknown, not
// as refused. The error carries the name with "plugin." in front.
TEST_F(SessionCommandsTest, OtherMethodsAreNotTheirs) {
  for (std::string_view method : {"session-delete", "learn-", "prefs-reset", "about-set", "patch-list", ""}) {
    EXPECT_EQ(call(method), std::unexpected(SessionCommandError{SessionCommandErrorKind::UnknownMethod,
                                                                "plugin." + std::string(method)}));
  }
}

TEST_F(SessionCommandsTest, PreferencesOfAnUnsafeProductId) {
  // The id changes after the engine was built, so this relies on the commands seeing the fixture's
  // descriptor as it is at the call.
  product_.descriptor.id = "../escape";
  EXPECT_EQ(call("prefs-get"), (nlohmann::json{{"zoom", 1.0}}));
  EXPECT_EQ(call("prefs-set", {{"zoom", 1.5}}), std::unexpected(refused("unsafe product id")));
  // The value's type is checked before the id: a text zoom gets the parameter error even with this
  // id.
  EXPECT_EQ(call("prefs-set", {{"zoom", "1.5"}}), std::unexpected(refused("missing number param `zoom`")));
}

TEST_F(SessionCommandsTest, AboutNamesTheProduct) {
  const auto about = call("about-get");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->at("id"), "learn-product");
  EXPECT_EQ(about->at("vendor"), "Tests");
  EXPECT_EQ(about->at("version"), "1.2.3");
  EXPECT_EQ(about->at("url"), "https://example.invalid/learner");
}

}  // namespace
}  // namespace host
