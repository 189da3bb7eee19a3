/*
 * Sends commands through a NamespaceRouter to a recording handler and checks what comes out at
 * each side: the reply, the request records in the tap, the log lines and the events on the hub. A
 * routed command leaves two tap records with the same id, one pending before the handler's answer
 * and one done or error after it. A command whose namespace has no handler is refused before the
 * tap sees it. The first and last tests check the error table and the record's JSON without a
 * router.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "common/tests/error_of.h"
#include "vrel-socket/router.h"
#include "vrel-socket/tests/log_capture.h"

using common::test_support::error_of;

namespace vrel {
namespace {

using nlohmann::json;

// Both the numeric position of each kind and its code are fixed here, so reordering the enum fails
// the test even if the codes stay right. The codes can't be derived from the position:
// InvalidParams is at 5 but has -32602, and Vrel at 6 has -32010.
TEST(RouteError, CodesAndMessagesOfTheSevenKinds) {
  struct Case {
    RouteErrorKind kind;
    int index;
    std::int64_t code;
    std::string message;
  };
  const Case cases[] = {
      {RouteErrorKind::PanelNotFound, 0, -32001, "panel not found: x"},
      {RouteErrorKind::Webview, 1, -32002, "webview error: x"},
      {RouteErrorKind::Serialization, 2, -32003, "serialization error: x"},
      {RouteErrorKind::UnknownNamespace, 3, -32004, "unknown namespace: x"},
      {RouteErrorKind::UnknownMethod, 4, -32005, "unknown method: x"},
      {RouteErrorKind::InvalidParams, 5, -32602, "invalid params: x"},
      {RouteErrorKind::Vrel, 6, -32010, "vrel error: x"},
  };
  for (const Case& c : cases) {
    const RouteError error{c.kind, "x"};
    EXPECT_EQ(static_cast<int>(c.kind), c.index);
    EXPECT_EQ(error.code(), c.code) << c.message;
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(reply_error_of(error), (ReplyError{c.code, c.message}));
  }
}

// Answers "fail.*" with the error its params name, anything else with what
// it was given; and it sends one event per command.
class TestHandler final : public NamespaceHandler {
 public:
  explicit TestHandler(std::string ns) : ns_(std::move(ns)) {}
  std::string namespace_() const override { return ns_; }
  // The command is stored and its event sent before the action is looked at, so commands that fail
  // or throw are also seen and broadcast. Params must be an object for the "fail" and "throw-std"
  // actions, because json's value() throws a type error on anything else, null included.
  std::expected<json, RouteError> handle(TrelkCommand command, std::shared_ptr<EventHub> events) override {
    seen.push_back(command);
    broadcast_event(*events, SocketEvent{"test.handled", command.target, command.method});
    if (command.action() == "throw-std") throw std::runtime_error(command.params.value("text", ""));
    if (command.action() == "throw-other") throw 42;
    if (command.action().starts_with("fail")) {
      return std::unexpected(RouteError{RouteErrorKind::InvalidParams, command.params.value("text", "")});
    }
    return json{{"echo", command.params}, {"action", command.action()}};
  }
  std::vector<TrelkCommand> seen;

 private:
  std::string ns_;
};

// Member order matters: the router is built from `tap`, so `tap` has to be initialised first. The
// test keeps its own pointers to the tap and the handler to inspect them after a dispatch. The tap
// is switched on explicitly, as the router's default one records nothing.
struct Routed {
  std::shared_ptr<NetTap> tap = std::make_shared<NetTap>("vrel", 500, TapSwitch::On);
  NamespaceRouter router{tap};
  std::shared_ptr<TestHandler> plugin = std::make_shared<TestHandler>("plugin");
  Routed() { router.register_(plugin); }
};

// Each command has the id "7" and no target. Without a second argument the params are JSON null,
// not an empty object.
TrelkCommand routed_command(std::string method, json params = nullptr) {
  return TrelkCommand{"7", std::move(method), std::nullopt, std::move(params)};
}

TEST(NamespaceRouter, RoutesByNamespaceAndLogsPendingThenDone) {
  Routed r;
  const auto outcome = r.router.dispatch(routed_command("plugin.preset-load", {{"name", "Init"}}));
  ASSERT_TRUE(outcome.has_value());
  // The action is what follows the namespace's dot: "plugin.preset-load" reaches the handler whole
  // but gives the action "preset-load".
  EXPECT_EQ(*outcome, (json{{"echo", {{"name", "Init"}}}, {"action", "preset-load"}}));
  ASSERT_EQ(r.plugin->seen.size(), 1U);
  EXPECT_EQ(r.plugin->seen[0].method, "plugin.preset-load");

  const auto records = r.tap->records();
  ASSERT_EQ(records.size(), 2U);
  const json& pending = records[0];
  EXPECT_EQ(pending["url"], "vrel://plugin/preset-load/pending");
  EXPECT_EQ(pending["summary"], "plugin.preset-load \xE2\x86\x92 pending");
  EXPECT_EQ(pending["phase"], "pending");
  EXPECT_EQ(pending["kind"], "vrel");
  EXPECT_EQ(pending["origin"], "vrel");
  EXPECT_EQ(pending["method"], "plugin.preset-load");
  // Asked with contains() because operator[] on a const json must not be given a key that is
  // absent.
  EXPECT_FALSE(pending.contains("durationMs"));

  const json& done = records[1];
  EXPECT_EQ(done["url"], "vrel://plugin/preset-load/done");
  EXPECT_EQ(done["summary"], "plugin.preset-load \xE2\x86\x92 done");
  EXPECT_EQ(done["phase"], "done");
  ASSERT_TRUE(done["durationMs"].is_number_float());
  EXPECT_GE(done["durationMs"].get<double>(), 0.0);
  // The id ties the two records of one command together, while seq numbers the records themselves,
  // so it goes from 1 to 2 within a single command.
  EXPECT_EQ(done["id"], pending["id"]);
  EXPECT_EQ(pending["seq"], 1);
  EXPECT_EQ(done["seq"], 2);
}

TEST(NamespaceRouter, AHandlerErrorIsAnsweredWithItsCodeAndLoggedAsError) {
  // The capture starts before the router exists, so it also receives the registration line; the
  // checks therefore pick lines by message.
  testing::LogCapture log;
  Routed r;
  const auto outcome = r.router.dispatch(routed_command("plugin.fail-now", {{"text", "key password=abc"}}));
  ASSERT_FALSE(outcome.has_value());
  // The caller gets the handler's text unchanged, and so does the log line below. Only the tap
  // record's summary has the value after "password=" replaced.
  EXPECT_EQ(outcome.error(), (ReplyError{-32602, "invalid params: key password=abc"}));

  const auto records = r.tap->records();
  ASSERT_EQ(records.size(), 2U);
  const json& error = records[1];
  EXPECT_EQ(error["phase"], "error");
  EXPECT_EQ(error["url"], "vrel://plugin/fail-now/error");
  EXPECT_EQ(error["summary"], "plugin.fail-now \xE2\x86\x92 error -32602: invalid params: key password= [redacted]");
  EXPECT_TRUE(error["durationMs"].is_number_float());
  EXPECT_EQ(error["id"], records[0]["id"]);

  const auto lines = log.with_message("handler error");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, common::LogLevel::Error);
  EXPECT_EQ(lines[0].target, "trelk_vrel::router");
  EXPECT_EQ(lines[0].fields.at("error"), "invalid params: key password=abc");
}

// An exception from a handler must not leave dispatch(). It becomes an ordinary error reply with
// code -32010: a std::exception contributes its what() text, anything else, such as the thrown
// int, a fixed phrase. The tap still gets its closing error record with the pending record's id,
// so no command stays pending.
TEST(NamespaceRouter, AHandlersExceptionIsItsCommandsInternalError) {
  struct Case {
    std::string method;
    ReplyError error;
  };
  const Case cases[] = {
      {"plugin.throw-std", {-32010, "vrel error: internal: disk gone"}},
      {"plugin.throw-other", {-32010, "vrel error: internal: an unknown exception"}},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    Routed r;
    const auto outcome = r.router.dispatch(routed_command(c.method, {{"text", "disk gone"}}));
    ASSERT_FALSE(outcome.has_value()) << c.method;
    EXPECT_EQ(outcome.error(), c.error) << c.method;
    const auto records = r.tap->records();
    ASSERT_EQ(records.size(), 2U) << c.method;
    EXPECT_EQ(records[1]["phase"], "error") << c.method;
    EXPECT_EQ(records[1]["id"], records[0]["id"]) << c.method;
    ASSERT_EQ(log.with_message("handler error").size(), 1U) << c.method;
    EXPECT_EQ(log.with_message("handler error")[0].fields.at("error"), c.error.message) << c.method;
  }
}

TEST(NamespaceRouter, AnUnknownNamespaceIsRefusedWithoutATapRecord) {
  testing::LogCapture log;
  Routed r;
  const auto outcome = r.router.dispatch(routed_command("other.thing"));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), (ReplyError{-32004, "unknown namespace: other"}));
  EXPECT_TRUE(r.tap->records().empty());
  // A sequence number still at 0 shows that nothing was ever recorded, which an empty list alone
  // would not prove.
  EXPECT_EQ(r.tap->seq(), 0U);
  EXPECT_TRUE(r.plugin->seen.empty());
  const auto lines = log.with_message("no handler registered");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, common::LogLevel::Warn);
  EXPECT_EQ(lines[0].fields.at("namespace"), "other");

  // Case matters, and a leading dot is the empty namespace.
  EXPECT_EQ(error_of(r.router.dispatch(routed_command("Plugin.echo"))).message, "unknown namespace: Plugin");
  // For ".echo" the part before the dot is empty, so the message ends right after the colon and
  // space.
  EXPECT_EQ(error_of(r.router.dispatch(routed_command(".echo"))).message, "unknown namespace: ");
}

TEST(NamespaceRouter, AMethodWithoutADotIsRoutedByItsWholeName) {
  Routed r;
  ASSERT_TRUE(r.router.dispatch(routed_command("plugin")).has_value());
  ASSERT_EQ(r.plugin->seen.size(), 1U);
  EXPECT_EQ(r.tap->records()[0]["url"], "vrel://plugin/pending");
}

// A router built without a tap still has one that can be queried, with a capacity of 500, but
// dispatching through it adds no record and does not advance its sequence.
TEST(NamespaceRouter, TheDefaultTapKeepsNothing) {
  NamespaceRouter router;
  router.register_(std::make_shared<TestHandler>("plugin"));
  EXPECT_EQ(router.tap()->origin(), "vrel");
  EXPECT_EQ(router.tap()->capacity(), 500U);
  ASSERT_TRUE(router.dispatch(routed_command("plugin.echo")).has_value());
  EXPECT_TRUE(router.tap()->records().empty());
  EXPECT_EQ(router.tap()->seq(), 0U);
}

TEST(NamespaceRouter, HandlersSendOnTheRoutersHub) {
  Routed r;
  EXPECT_EQ(r.router.events()->receiver_count(), 0U);
  // Nobody listens: the handler's event is dropped and the command answered.
  ASSERT_TRUE(r.router.dispatch(routed_command("plugin.first")).has_value());
  // Subscribed between the two commands on purpose: the receiver must get the second event only,
  // with no replay of the first.
  EventReceiver receiver = r.router.subscribe();
  ASSERT_TRUE(r.router.dispatch(routed_command("plugin.second")).has_value());
  const auto event = receiver.try_recv();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->event, "test.handled");
  EXPECT_EQ(event->payload, "plugin.second");
  // A null pointer means that nothing is waiting, so exactly one event arrived.
  EXPECT_EQ(receiver.try_recv(), nullptr);
}

TEST(NamespaceRouter, RegistrationIsLoggedAndASecondOneOfTheNamespaceIsFatal) {
  testing::LogCapture log;
  NamespaceRouter router;
  router.register_(std::make_shared<TestHandler>("plugin"));
  const auto lines = log.with_message("registered handler");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].target, "trelk_vrel::router");
  EXPECT_EQ(lines[0].fields.at("namespace"), "plugin");
  // A different namespace is accepted, so the death below comes from the repeated name and not
  // from registering more than once.
  router.register_(std::make_shared<TestHandler>("other"));
  // The death check runs the statement in a child process, so the abort does not end the test run.
  EXPECT_DEATH(router.register_(std::make_shared<TestHandler>("plugin")), "namespace already registered: plugin");
}

TEST(RequestLogRecord, MembersAreWrittenInKeyOrder) {
  struct Case {
    std::string_view phase;
    std::optional<ReplyError> error;
    std::optional<double> duration;
    std::string text;
  };
  const Case cases[] = {
      {"pending", std::nullopt, std::nullopt,
       R"({"kind":"vrel","method":"a.b.c","origin":"vrel","phase":"pending","summary":"a.b.c → pending",)"
       R"("url":"vrel://a/b/c/pending"})"},
      {"done", std::nullopt, 1.5,
       R"({"durationMs":1.5,"kind":"vrel","method":"a.b.c","origin":"vrel","phase":"done",)"
       R"("summary":"a.b.c → done","url":"vrel://a/b/c/done"})"},
      {"error", ReplyError{-32010, "vrel error: Bearer xyz"}, 2.0,
       R"({"durationMs":2.0,"kind":"vrel","method":"a.b.c","origin":"vrel","phase":"error",)"
       R"("summary":"a.b.c → error -32010: vrel error: Bearer xyz","url":"vrel://a/b/c/error"})"},
      // Any phase but "pending" without an error reads as done.
      {"later", std::nullopt, std::nullopt,
       R"({"kind":"vrel","method":"a.b.c","origin":"vrel","phase":"later","summary":"a.b.c → done",)"
       R"("url":"vrel://a/b/c/later"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::to_json_text(request_log_record("a.b.c", c.phase, c.error, c.duration)), c.text);
  }
}

}  // namespace
}  // namespace vrel
