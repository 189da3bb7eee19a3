/*
 * Checks methods whose work is left to handlers the product registers, such as branches,
 * bookmarks, groups and preset loading, and what is answered when there is no handler. The params
 * are checked first; then the handler is looked up and given them with `instance` added, and its
 * result or error is converted for the caller. `handle` registers a handler that records its
 * params in `calls_`, which tells a refused call from one that got through. `preset-load` can also
 * load a named preset with no handler, and `pick-file` answers with a request id.
 */
#include "host/vrel_hooked_product.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"

namespace host {
namespace {

using nlohmann::json;

// Each test registers its handlers in the fixture's own table.
class VrelHookedProductTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // The one preset, `Warm`, sets `a_f_cutoff` to 20.0. The parameter starts at 64.0, so a load is
  // visible in the state.
  VrelHookedProductTest()
      : engine_(add_hooked_instance({}, {Preset{"Warm", {{"a_f_cutoff", 20.0}}, std::nullopt}}).engine) {}

  // A handler answering `answer` and keeping the params it was called with.
  void handle(std::string_view method, json answer) {
    // The handler runs after `handle` has returned, so it keeps its own copy of `answer`.
    // Registering a method again replaces its handler, which the tests that loop over repeated
    // names rely on.
    product_handlers_->register_(method, [this, answer](const auto&, const json& params) -> std::expected<json, CommandError> {
      calls_.push_back(params);
      return answer;
    });
  }
  // Builds what a handler should receive: the caller's members plus the instance id. `members` is
  // a copy, so the test case it came from stays as it was.
  json params(json members = json::object()) const {
    members["instance"] = engine_->instance_id();
    return members;
  }
  json seq_revision() const { return json{{"seq", engine_->revision()}, {"revision", engine_->event_seq()}}; }

  std::shared_ptr<HostEngine> engine_;
  std::vector<json> calls_;
};

TEST_F(VrelHookedProductTest, WithoutHandlersEveryMethodIsNotBuilt) {
  struct Case {
    std::string method;
    json params;
  };
  // These params have to be valid, because a bad one is refused before the not-built answer is
  // reached: `branch-restore` without `id` would report the missing number instead.
  const std::vector<Case> cases = {
      {"browse-keep", json::object()},          {"group-begin", json::object()},
      {"group-end", json::object()},            {"branch-list", json::object()},
      {"branch-restore", json{{"id", 1}}},      {"bookmark-jump", json{{"seq", 0}}},
      {"bookmark-set", json{{"seq", 2}}},       {"bookmark-clear", json{{"seq", 2}, {"name", nullptr}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_namespace(c.method, engine_, c.params),
              std::unexpected(invalid_params_error("NotBuilt: " + c.method +
                                                   " (the engine's state half) is not built yet")))
        << c.method;
  }
}

TEST_F(VrelHookedProductTest, ParamsAreCheckedBeforeAnyHandlerIsLookedUp) {
  // One byte over the limit of 128. The test of handler answers passes a name of exactly 128
  // bytes, so both sides of the limit are covered.
  const std::string long_name(129, 'n');
  struct Case {
    std::string method;
    json params;
    vrel::RouteError error;
  };
  const std::vector<Case> cases = {
      {"branch-restore", json::object(), invalid_params_error("missing whole-number param `id`")},
      {"branch-restore", json{{"id", 1.5}}, invalid_params_error("missing whole-number param `id`")},
      {"bookmark-jump", json{{"seq", -1}}, invalid_params_error("missing whole-number param `seq`")},
      {"bookmark-set", json{{"seq", "3"}}, invalid_params_error("missing whole-number param `seq`")},
      {"bookmark-clear", json{{"seq", 2.5}}, invalid_params_error("missing whole-number param `seq`")},
      {"bookmark-set", json{{"seq", 1}, {"name", long_name}},
       invalid_params_error("invalid: name: expected a string of at most 128 bytes")},
      {"bookmark-clear", json{{"seq", 1}, {"name", 5}},
       invalid_params_error("invalid: name: expected a string of at most 128 bytes")},
  };
  for (const Case& c : cases) {
    // Also when no handler is registered: the param check comes first.
    EXPECT_EQ(call_namespace(c.method, engine_, c.params), std::unexpected(c.error)) << c.method << c.params.dump();
    handle(c.method, json{{"ok", true}});
    EXPECT_EQ(call_namespace(c.method, engine_, c.params), std::unexpected(c.error)) << c.method << c.params.dump();
  }
  // The loop registered a handler for each method it tried, so an empty list proves that none of
  // them ran.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(VrelHookedProductTest, HandlerAnswersAreDecoratedByMethod) {
  struct Case {
    std::string method;
    json params;
    json answered;
    json answer;  // before `seq` and `revision` are filled in, where named
    // Set for the methods whose answer gains the engine's counters: `browse-keep`, `group-end`,
    // `branch-restore` and `bookmark-jump`.
    bool seq_revision = false;
  };
  const std::string name_128(128, 'n');
  // The method decides the decoration. The bookmark set and clear turn true or null into `ok`
  // true, `branch-list` wraps a bare list in `branches`, and `group-begin` adds `opened`. An
  // object that already has the member keeps it: `opened` false stays false.
  const std::vector<Case> cases = {
      {"bookmark-set", json{{"seq", 3.0}, {"name", nullptr}}, true, json{{"ok", true}}},
      {"bookmark-set", json{{"seq", 3}, {"name", name_128}}, json{{"x", 1}}, json{{"x", 1}}},
      {"bookmark-clear", json{{"seq", 0}}, nullptr, json{{"ok", true}}},
      {"branch-list", json::object(), json::array({json{{"id", 1}}}), json{{"branches", json::array({json{{"id", 1}}})}}},
      {"branch-list", json::object(), json{{"branches", 2}}, json{{"branches", 2}}},
      {"group-begin", json::object(), nullptr, json{{"ok", true}, {"opened", true}}},
      {"group-begin", json::object(), json{{"opened", false}}, json{{"opened", false}}},
      {"browse-keep", json::object(), json::object(), json::object(), true},
      {"group-end", json::object(), json{{"seq", 90}}, json{{"seq", 90}, {"revision", 0}}, true},
      {"branch-restore", json{{"id", 4}}, nullptr, json::object(), true},
      {"bookmark-jump", json{{"seq", 2}}, json{{"kind", "jump"}, {"steps", 1}}, json{{"kind", "jump"}, {"steps", 1}}, true},
  };
  for (const Case& c : cases) {
    calls_.clear();
    handle(c.method, c.answered);
    json expected = c.answer;
    if (c.seq_revision) {
      // Read before the call, which works because these handlers do not touch the engine, so its
      // counters stay the same.
      const json added = seq_revision();
      for (const auto& [key, value] : added.items()) {
        // A `seq` from the handler wins, while `revision` is taken from the engine. For
        // `group-end` the 90 stays and the 0 in the table is overwritten before comparing.
        if (!expected.contains(key) || key == "revision") expected[key] = value;
      }
    }
    EXPECT_EQ(call_namespace(c.method, engine_, c.params), expected) << c.method << " " << c.answered.dump();
    ASSERT_EQ(calls_.size(), 1u) << c.method;
    EXPECT_EQ(calls_[0], params(c.params)) << c.method;
  }
}

TEST_F(VrelHookedProductTest, HandlerErrorsAreConverted) {
  product_handlers_->register_("group-begin", [](const auto&, const json&) -> std::expected<json, CommandError> {
    // The code -32022 is not passed on: the caller gets an invalid-params error made of the kind
    // and the message.
    return std::unexpected(CommandError{"a group is open", "conflict", -32022});
  });
  EXPECT_EQ(call_namespace("group-begin", engine_),
            std::unexpected(invalid_params_error("conflict: a group is open")));
}

TEST_F(VrelHookedProductTest, PresetLoadWithoutAHandlerLoadsANamedPresetOnly) {
  const std::string not_built =
      "NotBuilt: preset-load of a Sound by path, token or as a browse run (the engine's state half) is not built yet";
  // With no handler, a plain load by name is what is left. A `path` rules it out by being present,
  // even as null, and `preview` true or `end` 1 does so beside a valid name. A missing name or one
  // that is not a string gets the same answer.
  const std::vector<json> refused = {
      json{{"name", "Warm"}, {"path", "/x.sound"}}, json{{"name", "Warm"}, {"path", nullptr}},
      json{{"name", "Warm"}, {"preview", true}},    json{{"name", "Warm"}, {"end", 1}},
      json{{"name", 3}},                             json::object(),
  };
  for (const json& p : refused) {
    EXPECT_EQ(call_namespace("preset-load", engine_, p), std::unexpected(invalid_params_error(not_built))) << p.dump();
  }
  // An unknown name passes that check and fails in the lookup, and the parameter keeps its 64.0.
  EXPECT_EQ(call_namespace("preset-load", engine_, json{{"name", "Cold"}}),
            std::unexpected(invalid_params_error("no preset named Cold")));
  EXPECT_EQ(engine_->current_state().params.at("a_f_cutoff"), 64.0);

  // `preview` false does not make the call a browse run, so the preset is loaded.
  const MethodAnswer loaded = call_namespace("preset-load", engine_, json{{"name", "Warm"}, {"preview", false}});
  EXPECT_EQ(loaded, (json{{"seq", engine_->revision()},
                          {"revision", engine_->event_seq()},
                          {"history", history_json(engine_->history())}}));
  EXPECT_EQ(engine_->current_state().params.at("a_f_cutoff"), 20.0);
}

TEST_F(VrelHookedProductTest, PresetLoadResolvesItsTokenFirst) {
  // The 77 lets the last check tell the handler's `seq` from the engine's own.
  handle("preset-load", json{{"seq", 77}});
  const json state = engine_->current_state().to_json_value();
  // The valid name beside the unknown token does not rescue the call: the handler is not run and
  // the state does not change.
  EXPECT_EQ(call_namespace("preset-load", engine_, json{{"token", "tok-1"}, {"name", "Warm"}}),
            std::unexpected(invalid_params_error(
                "not-found: token: unknown or forgotten (pick or drop the file again)")));
  EXPECT_EQ(call_namespace("preset-load", engine_, json{{"token", 1}}),
            std::unexpected(invalid_params_error("invalid: token: expected a string")));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(engine_->current_state().to_json_value(), state);

  // The handler gets the params and its answer the history decoration.
  EXPECT_EQ(call_namespace("preset-load", engine_, json{{"token", nullptr}, {"path", "/a.sound"}}),
            (json{{"seq", 77}, {"revision", engine_->event_seq()}, {"history", history_json(engine_->history())}}));
  // A null token counts as none, so there is nothing to resolve and the handler is called with the
  // null still in its params.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], params(json{{"token", nullptr}, {"path", "/a.sound"}}));
}

TEST_F(VrelHookedProductTest, PickFileIsAnsweredWithARequest) {
  const MethodAnswer answer = call_namespace("pick-file", engine_, json{{"kind", "sound"}});
  ASSERT_TRUE(answer);
  // Only the prefix is compared, so the test does not depend on the rest of the id.
  EXPECT_TRUE((*answer)["request"].get<std::string>().starts_with("rq-"));
  EXPECT_EQ(call_namespace("pick-file", engine_, json{{"kind", "video"}}),
            std::unexpected(invalid_params_error(
                "invalid: kind: expected sound, material, tuning, folder, save-sound or save-material")));
}

}  // namespace
}  // namespace host
