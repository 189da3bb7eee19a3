/*
 * Checks which dispatcher answers a plugin method and what answer or error the caller reads. Calls
 * enter through `call_namespace` with a bare method name. For an instance with an enabled hook
 * they are answered by a method the hooked dispatcher lists, by a handler from the fixture's
 * product table, or by the product extension, whose outcome a test scripts through
 * `method_script`. The extension records the names it was handed, so a test can also prove that a
 * call did not get there. The helpers that decorate answers and read whole numbers are called
 * directly as well.
 */
#include "host/vrel_hooked_dispatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"
#include "vrel-socket/route_error.h"

namespace host {
namespace {

using nlohmann::json;

// googletest builds a new fixture object for each test, so a handler or script set in one test
// does not carry over to the next.
class VrelHookedDispatchTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // What the editor would read: the reply's code and message.
  static vrel::ReplyError reply_of(const MethodAnswer& answer) {
    // EXPECT_FALSE does not stop the test, so the next line has to cope with an answer that
    // succeeded. It then gives back a default ReplyError, because `error()` may not be called on
    // an expected that holds a value.
    EXPECT_FALSE(answer) << (answer ? answer->dump() : "");
    return answer ? vrel::ReplyError{} : vrel::reply_error_of(answer.error());
  }
};

TEST_F(VrelHookedDispatchTest, OnlyAnInstanceWithAnEnabledHookReachesTheHookedDispatcher) {
  // No hook, an enabled hook, and a hook that is installed but switched off. The last must behave
  // like the first: having a hook is not enough.
  auto plain = add_instance();
  auto hooked = add_hooked_instance();
  auto disabled = add_hooked_instance();
  disabled.engine->set_state_ext_disabled(true);
  const json set{{"key", "a_f_cutoff"}, {"value", 90}};

  // The general dispatcher's param-set answers the state too; the hooked one
  // only seq and revision.
  for (const auto& engine : {plain, disabled.engine}) {
    const auto answer = call_namespace("param-set", engine, set);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(answer->contains("state"));
  }
  const MethodAnswer hooked_answer = call_namespace("param-set", hooked.engine, set);
  // The names cross over: the reply's `seq` is the engine's `revision()`, and its `revision` is
  // `event_seq()`. Both are read after the call, so they include the set just made. Comparing the
  // whole object also proves that `state` is absent.
  EXPECT_EQ(hooked_answer, (json{{"seq", hooked.engine->revision()}, {"revision", hooked.engine->event_seq()}}));

  // A name only the hooked dispatcher hands to the product.
  EXPECT_EQ(reply_of(call_namespace("solo", plain)), (vrel::ReplyError{-32005, "unknown method: plugin.solo"}));
  EXPECT_EQ(reply_of(call_namespace("solo", disabled.engine)),
            (vrel::ReplyError{-32005, "unknown method: plugin.solo"}));
  // The error alone would not show that the product was left out, since a call the extension
  // declines gives the same reply. The recorded names do.
  EXPECT_TRUE(disabled.extension->methods().empty());
  (void)call_namespace("solo", hooked.engine);
  EXPECT_EQ(hooked.extension->methods(), (std::vector<std::string>{"solo"}));
}

TEST_F(VrelHookedDispatchTest, WholeNumberParamsAcceptFloatsWithoutFraction) {
  struct Case {
    std::string seq;  // the JSON text; empty for a missing member
    std::optional<std::uint64_t> read;
  };
  // Whole is judged by value and not by JSON type: 1e2 parses as the float 100.0 and reads as 100,
  // and -0.0 reads as 0. Negative numbers, fractions and 1e30, which is far above the 64-bit
  // unsigned maximum of about 1.8e19, get the same error as a missing member.
  const std::vector<Case> cases = {
      {"0", 0},        {"3", 3},          {"3.0", 3},           {"1e2", 100},         {"-0.0", 0},
      {"-1", {}},      {"2.5", {}},       {"\"3\"", {}},        {"null", {}},         {"true", {}},
      {"-3.0", {}},    {"1e30", {}},      {"", {}},
  };
  for (const Case& c : cases) {
    // An empty text leaves the member out. That is a different input from the text `null`, where
    // the member exists and holds null.
    const json params = c.seq.empty() ? json::object() : json{{"seq", json::parse(c.seq)}};
    const auto read = whole_number_param(params, "seq");
    if (c.read) {
      EXPECT_EQ(read, *c.read) << c.seq;
    } else {
      EXPECT_EQ(read, std::unexpected(invalid_params_error("missing whole-number param `seq`"))) << c.seq;
    }
  }
}

TEST_F(VrelHookedDispatchTest, NotBuiltAndUnknownMethodErrorsAsTheEditorReadsThem) {
  auto hooked = add_hooked_instance();
  EXPECT_EQ(reply_of(call_namespace("browse-keep", hooked.engine)),
            (vrel::ReplyError{-32602, "invalid params: NotBuilt: browse-keep (the engine's state half) is not built yet"}));
  EXPECT_EQ(not_built_answer("branch-list"),
            invalid_params_error("NotBuilt: branch-list (the engine's state half) is not built yet"));

  // Whatever the record's message and code, the kind decides.
  product_handlers_->register_("group-end", [](const auto&, const json&) -> std::expected<json, CommandError> {
    return std::unexpected(CommandError{"no such thing", "UnknownMethod", -1});
  });
  EXPECT_EQ(reply_of(call_namespace("group-end", hooked.engine)),
            (vrel::ReplyError{-32005, "unknown method: plugin.group-end"}));
  // The same rule on the other route: `tap-set` is answered by the extension and not from the
  // handler table, and here too the message `gone` and the code 7 are dropped.
  hooked.extension->method_script = [](std::string_view, const json&) {
    return ProductMethodOutcome::failed(CommandError{"gone", "UnknownMethod", 7});
  };
  EXPECT_EQ(reply_of(call_namespace("tap-set", hooked.engine)),
            (vrel::ReplyError{-32005, "unknown method: plugin.tap-set"}));
}

TEST_F(VrelHookedDispatchTest, AnswerDecorations) {
  auto hooked = add_hooked_instance();
  // The first commit has seq 0, so two are made. `seq` is then 1 and cannot be mistaken for a zero
  // default, which the assertion below guards.
  ASSERT_TRUE(hooked.engine->set_param("a_f_cutoff", 10.0, Source::Ui));
  ASSERT_TRUE(hooked.engine->set_param("a_f_cutoff", 20.0, Source::Ui));
  HostEngine& engine = *hooked.engine;
  const json seq = engine.revision();
  const json revision = engine.event_seq();
  const json history = history_json(engine.history());
  ASSERT_NE(seq, json(0));

  struct Case {
    std::string decoration;
    json answer;
    json decorated;
  };
  // Decorations fill in what is missing and keep what the answer has: its `seq` 99 and `history` 1
  // survive. `ok_object` and `with_seq_revision` replace a non-object such as [1] with a new
  // object, while `mark_opened` passes an array through and turns null into `ok` true. `opened` is
  // added for the two `-begin` names here and not for `solo`.
  const std::vector<Case> cases = {
      {"ok", json{{"a", 1}}, json{{"a", 1}}},
      {"ok", json::object(), json::object()},
      {"ok", true, json{{"ok", true}}},
      {"ok", nullptr, json{{"ok", true}}},
      {"ok", json::array({1}), json{{"ok", true}}},
      {"seq", nullptr, json{{"seq", seq}, {"revision", revision}}},
      {"seq", json::array({1}), json{{"seq", seq}, {"revision", revision}}},
      {"seq", json{{"seq", 99}, {"x", 1}}, json{{"seq", 99}, {"revision", revision}, {"x", 1}}},
      {"seq+history", json::object(), json{{"seq", seq}, {"revision", revision}, {"history", history}}},
      {"seq+history", json{{"history", 1}}, json{{"seq", seq}, {"revision", revision}, {"history", 1}}},
      {"opened group-begin", nullptr, json{{"ok", true}, {"opened", true}}},
      {"opened group-begin", json{{"opened", false}}, json{{"opened", false}}},
      {"opened group-begin", json::array(), json::array()},
      {"opened audition-begin", json::object(), json{{"opened", true}}},
      {"opened solo", json::object(), json::object()},
      {"opened solo", nullptr, json{{"ok", true}}},
  };
  for (const Case& c : cases) {
    json decorated;
    if (c.decoration == "ok") {
      decorated = ok_object(c.answer);
    } else if (c.decoration == "seq") {
      decorated = with_seq_revision(c.answer, engine, false);
    } else if (c.decoration == "seq+history") {
      // The last argument asks for `history` on top of `seq` and `revision`.
      decorated = with_seq_revision(c.answer, engine, true);
    } else {
      // The text after the prefix is the method name, so `opened solo` calls `mark_opened` with
      // `solo`.
      decorated = mark_opened(c.decoration.substr(std::string("opened ").size()), c.answer);
    }
    EXPECT_EQ(decorated, c.decorated) << c.decoration << " " << c.answer.dump();
  }
}

TEST_F(VrelHookedDispatchTest, UnlistedNamesGoToTheProductExtension) {
  auto hooked = add_hooked_instance();
  struct Case {
    std::string method;
    // A function instead of a stored outcome, because one case has to throw while the extension is
    // being called.
    std::function<ProductMethodOutcome()> outcome;
    MethodAnswer answer;
  };
  // A caught failure and an escaped exception end in the same error, and the text `boom` does not
  // reach the caller. A failed outcome is reported as its kind, a colon and its message.
  const std::vector<Case> cases = {
      {"solo", [] { return ProductMethodOutcome::answer(nullptr); }, json{{"ok", true}}},
      {"solo", [] { return ProductMethodOutcome::answer(json{{"x", 1}}); }, json{{"x", 1}}},
      {"compare-begin", [] { return ProductMethodOutcome::answer(nullptr); }, json{{"ok", true}, {"opened", true}}},
      {"learn-begin", [] { return ProductMethodOutcome::answer(json::object()); }, json{{"opened", true}}},
      {"x", [] { return ProductMethodOutcome::declined(); },
       std::unexpected(vrel::RouteError{vrel::RouteErrorKind::UnknownMethod, "plugin.x"})},
      {"x", [] { return ProductMethodOutcome::caught_failure(); },
       std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, "plugin.x: the product's handler panicked"})},
      {"x", []() -> ProductMethodOutcome { throw std::runtime_error("boom"); },
       std::unexpected(vrel::RouteError{vrel::RouteErrorKind::Vrel, "plugin.x: the product's handler panicked"})},
      {"x", [] { return ProductMethodOutcome::failed(CommandError{"too loud", "invalid", -32602}); },
       std::unexpected(invalid_params_error("invalid: too loud"))},
  };
  for (const Case& c : cases) {
    // `c` refers to an element of `cases`, which outlives the loop, so the script left installed
    // after the last round still has a valid reference.
    hooked.extension->method_script = [&c](std::string_view, const json&) { return c.outcome(); };
    EXPECT_EQ(call_namespace(c.method, hooked.engine), c.answer) << c.method;
  }
  // The instance goes on serving after a failure escaped the product.
  EXPECT_TRUE(call_namespace("note", hooked.engine, json{{"note", 60}}));
}

TEST_F(VrelHookedDispatchTest, TheProductExtensionGetsResolvedParams) {
  auto hooked = add_hooked_instance();
  json seen;
  hooked.extension->method_script = [&seen](std::string_view, const json& params) {
    seen = params;
    return ProductMethodOutcome::answer(nullptr);
  };
  ASSERT_TRUE(call_namespace("tap-set", hooked.engine, json{{"token", 5}}));
  // `tap-set` treats `token` as plain data, so the number 5 passes through unresolved. The
  // dispatcher adds `instance` to what the caller sent.
  EXPECT_EQ(seen, (json{{"instance", hooked.engine->instance_id()}, {"token", 5}}));
  // A method that takes a token has it resolved first; the token list knows
  // none, so the call ends there.
  seen = nullptr;
  // `seen` was set to null just before, so a call that slipped through to the script would
  // overwrite it and fail the last check.
  EXPECT_EQ(call_namespace("tuning-set", hooked.engine, json{{"token", "t1"}}),
            std::unexpected(invalid_params_error(
                "not-found: token: unknown or forgotten (pick or drop the file again)")));
  EXPECT_EQ(call_namespace("material-import", hooked.engine, json{{"token", 5}}),
            std::unexpected(invalid_params_error("invalid: token: expected a string")));
  EXPECT_EQ(seen, nullptr);
}

TEST_F(VrelHookedDispatchTest, CableMethodsAreAnsweredAsTheGeneralDispatcherAnswersThem) {
  // Two instances alike, one asked through the entry, one straight through
  // the general dispatcher.
  auto through_entry = add_hooked_instance();
  auto straight = add_hooked_instance();
  // The order matters, because the calls act on the same pair of instances and meet what earlier
  // ones left. The repeated disconnect asks for a cable that the call before it was already told
  // to remove.
  const std::vector<std::pair<std::string, json>> calls = {
      {"cable-connect", json{{"from", "t:out"}, {"to", "t:gate"}, {"c", 3}}},
      {"cable-connect", json{{"from", "t:out"}, {"to", "nowhere"}}},
      {"cable-connect", json{{"to", "t:gate"}}},
      {"cable-disconnect", json{{"from", "t:out"}, {"to", "t:gate"}}},
      {"cable-disconnect", json{{"from", "t:out"}, {"to", "t:gate"}}},
  };
  for (const auto& [method, params] : calls) {
    // Each side needs its own instance: run on one, the second of the two calls would meet the
    // state left by the first and could answer differently.
    const MethodAnswer general = call(method, straight.engine, params);
    EXPECT_EQ(call_namespace(method, through_entry.engine, params), general) << method << " " << params.dump();
  }
  EXPECT_TRUE(through_entry.extension->methods().empty());
}

}  // namespace
}  // namespace host
