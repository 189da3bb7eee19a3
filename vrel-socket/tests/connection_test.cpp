#include "vrel-socket/connection.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "vrel-socket/server.h"
#include "vrel-socket/testing/heap_watch.h"
#include "vrel-socket/testing/test_client.h"

namespace vrel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Records when each command ran, so order can be checked from the handler's
// side as well as the client's.
class Handler final : public NamespaceHandler {
 public:
  std::string namespace_() const override { return "plugin"; }
  std::expected<json, RouteError> handle(TrelkCommand command, std::shared_ptr<EventHub> events) override {
    const std::string_view action = command.action();
    {
      std::lock_guard lock(mutex);
      log.push_back("begin " + command.id);
    }
    // Handed back whole, as a handler that keeps nothing of a document does.
    if (action == "take") return std::move(command.params);
    json result = command.params;
    if (action == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(command.params.value("ms", 0)));
    if (action == "flood") {
      const std::string filler(command.params.value("bytes", 1), 'x');
      for (int i = 0; i < command.params.value("events", 0); ++i) {
        broadcast_event(*events, SocketEvent{"plugin.flood", std::nullopt, json{{"n", i}, {"fill", filler}}});
      }
    }
    if (action == "unwritable") result = json{{"text", "\xff\xfe"}};
    if (action == "throw") throw std::runtime_error("the engine went away");
    if (action == "param-begin" || action == "group-begin") result = json{{"opened", true}};
    std::lock_guard lock(mutex);
    log.push_back("end " + command.id);
    return result;
  }
  std::mutex mutex;
  std::vector<std::string> log;
};

struct Released {
  std::mutex mutex;
  std::vector<std::vector<HeldGesture>> calls;
};

SocketSettings short_timers() {
  SocketSettings settings;
  settings.token = "t";
  settings.idle_timeout = 2s;
  settings.ping_interval = 1s;
  settings.write_timeout = 2s;
  settings.command_timeout = 2s;
  return settings;
}

struct Rig {
  explicit Rig(SocketSettings settings = short_timers()) {
    router->register_(handler);
    auto started = VrelServer::start(std::move(settings), router, [released = released](const std::vector<HeldGesture>& pairs) {
      std::lock_guard lock(released->mutex);
      released->calls.push_back(pairs);
    });
    EXPECT_TRUE(started.has_value());
    server = std::move(*started);
  }
  bool wait_for_open(std::size_t count) {
    for (int i = 0; i < 400; ++i) {
      if (server->open_connections() == count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::shared_ptr<Handler> handler = std::make_shared<Handler>();
  std::shared_ptr<NamespaceRouter> router = std::make_shared<NamespaceRouter>();
  std::shared_ptr<Released> released = std::make_shared<Released>();
  std::unique_ptr<VrelServer> server;
};

// A client of the rig's socket, with its token.
class Client : public testing::TestClient {
 public:
  explicit Client(std::uint16_t port) : TestClient(port, "/trelk?token=t") {}
};

json command(const std::string& id, const std::string& method, json params = nullptr) {
  return json{{"id", id}, {"method", method}, {"params", std::move(params)}};
}

TEST(VrelConnection, CommandsRunOneAfterAnotherInOrder) {
  Rig rig;
  Client client(rig.server->port());
  client.send(command("a", "plugin.slow", {{"ms", 100}}));
  client.send(command("b", "plugin.echo"));
  EXPECT_EQ(client.read_json().value_or(json())["id"], "a");
  EXPECT_EQ(client.read_json().value_or(json())["id"], "b");
  std::lock_guard lock(rig.handler->mutex);
  EXPECT_EQ(rig.handler->log, (std::vector<std::string>{"begin a", "end a", "begin b", "end b"}));
}

TEST(VrelConnection, BadFramesInARowEndTheConnectionAtTheTenth) {
  Rig rig;
  Client client(rig.server->port());
  for (int i = 0; i < 9; ++i) client.send(std::string("not json"));
  client.send(command("ok", "plugin.echo"));
  for (int i = 0; i < 9; ++i) client.send(std::string("[1,2]"));
  client.send(command("still", "plugin.echo"));
  EXPECT_EQ(client.read_json().value_or(json())["id"], "ok");
  EXPECT_EQ(client.read_json().value_or(json())["id"], "still");

  // Malformed commands count as bad frames too, answered while they do.
  for (int i = 0; i < 9; ++i) client.send(std::string("{}"));
  client.send(command("m", "bad method"));
  const auto last = client.read_json();
  EXPECT_FALSE(last.has_value());
  EXPECT_TRUE(client.ended());
  EXPECT_TRUE(rig.wait_for_open(0));
}

TEST(VrelConnection, MalformedCommandsAreAnsweredInvalidCommand) {
  Rig rig;
  Client client(rig.server->port());
  const std::string id65(65, 'i');
  const std::string id64(64, 'i');
  struct Case {
    json frame;
    bool answered_invalid;
  };
  const std::vector<Case> cases = {
      {command("arr", "plugin.echo", json::array({1})), true},
      {command("space", "plugin.e cho"), true},
      {command("num", "plugin.echo", 3), true},
      {command("s129", "plugin.echo", {{"s", std::string(129, 's')}}), true},
      {command("s128", "plugin.echo", {{"s", std::string(128, 's')}}), false},
      {command("deep", "plugin.echo", {{"o", {{"s", std::string(300, 's')}}}}), false},
      {command(id64, "plugin.param-end", json::array()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.dump().substr(0, 80));
    client.send(c.frame);
    const auto reply = client.read_json();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["id"], c.frame["id"]);
    if (c.answered_invalid) {
      EXPECT_EQ((*reply)["error"], (json{{"code", -32602}, {"message", "invalid command"}}));
    } else {
      EXPECT_EQ((*reply)["result"], c.frame["params"]);
    }
  }
  // A 65-byte id is no id to answer to.
  client.send(command(id65, "plugin.echo", json::array()));
  client.send(command("after", "plugin.echo"));
  EXPECT_EQ(client.read_json().value_or(json())["id"], "after");
}

TEST(VrelConnection, EveryCommandIsAnsweredOnceEvenWhenItsResultCannotBeWritten) {
  Rig rig;
  Client client(rig.server->port());
  client.send(command("u", "plugin.unwritable"));
  const auto reply = client.read_json();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["id"], "u");
  EXPECT_EQ((*reply)["error"]["code"], -32003);
  EXPECT_TRUE((*reply)["error"]["message"].get<std::string>().starts_with("serialization error: "));
  client.send(command("next", "plugin.echo"));
  EXPECT_EQ(client.read_json().value_or(json())["id"], "next");
}

TEST(VrelConnection, AHandlersExceptionAnswersItsCommandAndTheConnectionGoesOn) {
  Rig rig;
  Client client(rig.server->port());
  client.send(command("t", "plugin.throw", json::object()));
  EXPECT_EQ(client.read_json().value_or(json()),
            (json{{"id", "t"},
                  {"error", {{"code", -32010}, {"message", "vrel error: internal: the engine went away"}}}}));
  client.send(command("next", "plugin.echo"));
  EXPECT_EQ(client.read_json().value_or(json())["id"], "next");
}

// Something a handler's code may throw that is no std::exception.
struct NotAnException {};

// Fails the router's own record of a handler's error: what it throws
// escapes the router, past the handler's catch.
class FailingSink final : public common::LogSink {
 public:
  explicit FailingSink(std::function<void()> fail) : fail_(std::move(fail)) { common::install_log_sink(this); }
  ~FailingSink() override { common::install_log_sink(nullptr); }
  FailingSink(const FailingSink&) = delete;
  FailingSink& operator=(const FailingSink&) = delete;
  bool enabled(common::LogLevel, std::string_view) const override { return true; }
  void write(const common::LogEvent& event) override {
    if (event.target == "trelk_vrel::router" && event.message == "handler error") fail_();
  }

 private:
  std::function<void()> fail_;
};

TEST(VrelConnection, WhatEscapesTheRouterAnswersItsCommandAndTheConnectionGoesOn) {
  const struct {
    const char* what;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"no std::exception", [] { throw NotAnException{}; }, "vrel error: internal: an unknown exception"},
      {"a logic_error", [] { throw std::logic_error("the log is full"); }, "vrel error: internal: the log is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    Client client(rig.server->port());
    {
      FailingSink sink(c.fail);
      client.send(command("t", "plugin.throw", json::object()));
      EXPECT_EQ(client.read_json().value_or(json()),
                (json{{"id", "t"}, {"error", {{"code", -32010}, {"message", c.message}}}}));
    }
    client.send(command("next", "plugin.echo"));
    EXPECT_EQ(client.read_json().value_or(json())["id"], "next");
  }
}

// A text message of exactly `bytes`: an echo command padded with an unread
// member.
std::string echo_of_size(const std::string& id, std::size_t bytes) {
  std::string text = command(id, "plugin.echo").dump();
  text.pop_back();
  text += ",\"pad\":\"";
  text += std::string(bytes - text.size() - 2, 'x');
  text += "\"}";
  return text;
}

TEST(VrelConnection, AMessageOverTheLimitClosesWith1009AfterTheRepliesOwed) {
  SocketSettings settings = short_timers();
  settings.max_message_bytes = 1000;
  Rig rig(settings);
  Client client(rig.server->port());
  // Commands read before the oversized message are answered first, however
  // long they take.
  client.send(command("a", "plugin.slow", {{"ms", 200}}));
  client.send(command("b", "plugin.echo"));
  client.send(echo_of_size("at-limit", 1000));
  client.send(echo_of_size("over", 1001));
  for (const char* id : {"a", "b", "at-limit"}) EXPECT_EQ(client.read_json().value_or(json())["id"], id);
  EXPECT_FALSE(client.read_json().has_value());
  ASSERT_TRUE(client.ended());
  const auto close = client.close_frame();
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->code, 1009);
  EXPECT_EQ(close->reason, "message or frame over 1000 bytes");
  EXPECT_TRUE(rig.wait_for_open(0));
}

TEST(VrelConnection, AMessageOfSeveralMegabytesWithinTheDefaultLimitIsAnswered) {
  Rig rig;
  Client client(rig.server->port());
  const std::string big = echo_of_size("big", 3 * 1048576);
  client.send(big);
  const auto reply = client.read_json(10s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["id"], "big");
}

// One message at the largest size a connection reads, whose params hold a
// document: what the server holds while it reads, runs and answers it, and
// what it keeps once the answer is out.
TEST(VrelConnection, AMessageAtTheLimitCostsAtMostFourTimesItsSizeAndNoneOfItStays) {
  Rig rig;
  Client client(rig.server->port());
  const std::size_t limit = SocketSettings{}.max_message_bytes;
  std::string frame = command("doc", "plugin.take", {{"doc", {{"text", ""}}}}).dump();
  frame.insert(frame.find(R"("")") + 1, limit - frame.size(), 'x');
  ASSERT_EQ(frame.size(), limit);
  // The connection and its threads are up before the watch.
  client.send(command("warm", "plugin.echo"));
  ASSERT_EQ(client.read_json().value_or(json())["id"], "warm");

  const testing::UnwatchedThread client_side;
  const testing::HeapWatch watch;
  client.send(frame);
  const auto reply = client.read(10s);
  ASSERT_TRUE(reply.has_value());
  const json answer = json::parse(*reply, nullptr, false);
  EXPECT_EQ(answer["id"], "doc");
  EXPECT_EQ(answer["result"]["doc"]["text"].get_ref<const std::string&>().size(),
            limit - command("doc", "plugin.take", {{"doc", {{"text", ""}}}}).dump().size());
  // The writer lets go of the reply as its write completes, just after the
  // client has it.
  for (int i = 0; i < 200 && watch.held_bytes() > static_cast<std::int64_t>(limit / 4); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_LE(watch.peak_bytes(), static_cast<std::int64_t>(4 * limit));
  EXPECT_LT(watch.held_bytes(), static_cast<std::int64_t>(limit / 4));
}

// Small values cost the tree far more than their text: a frame of them at
// the limit is refused unread, within the same bound, and the next command
// is answered; one at the element limit is read within it too.
TEST(VrelConnection, AFrameDenseInSmallValuesStaysWithinFourTimesTheLimit) {
  Rig rig;
  Client client(rig.server->port());
  const std::size_t limit = SocketSettings{}.max_message_bytes;
  client.send(command("warm", "plugin.echo"));
  ASSERT_EQ(client.read_json().value_or(json())["id"], "warm");
  const auto dense_frame = [](std::string id, std::size_t values) {
    std::string frame = R"({"id":")" + id + R"(","method":"plugin.take","params":{"doc":{"values":[0)";
    frame.reserve(frame.size() + 2 * values + 8);
    for (std::size_t i = 1; i < values; ++i) frame += ",0";
    return frame + "]}}}";
  };
  // At the limit and at the element limit (the command, its three members'
  // values, the document and the array are six of them).
  const std::string full = dense_frame("full", (limit - 96) / 2);
  ASSERT_LE(full.size(), limit);
  const std::string counted = dense_frame("counted", kMaxCommandElements - 6);

  const testing::UnwatchedThread client_side;
  const testing::HeapWatch watch;
  client.send(full);
  client.send(command("after", "plugin.echo"));
  const auto after = client.read(10s);
  ASSERT_TRUE(after.has_value()) << "ended: " << client.ended() << " size " << full.size();
  EXPECT_EQ(json::parse(*after, nullptr, false)["id"], "after") << *after;
  client.send(counted);
  const auto counted_reply = client.read(10s);
  ASSERT_TRUE(counted_reply.has_value()) << "ended: " << client.ended();
  const json answer = json::parse(*counted_reply, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << counted_reply->substr(0, 300);
  EXPECT_EQ(answer["id"], "counted");
  EXPECT_EQ(answer["result"]["doc"]["values"].size(), kMaxCommandElements - 6);
  EXPECT_LE(watch.peak_bytes(), static_cast<std::int64_t>(4 * limit));
}

TEST(VrelConnection, SilentClientIsCutWhileOneAnsweringPingsStays) {
  SocketSettings settings = short_timers();
  settings.idle_timeout = 300ms;
  settings.ping_interval = 100ms;
  Rig rig(settings);
  Client answering(rig.server->port());
  Client silent(rig.server->port());
  // Reading lets the client answer each Ping with a Pong; the other one
  // reads nothing, so sends nothing either.
  EXPECT_FALSE(answering.read(900ms).has_value());
  EXPECT_FALSE(answering.ended());
  EXPECT_TRUE(rig.wait_for_open(1));
  EXPECT_FALSE(silent.read(1000ms).has_value());
  EXPECT_TRUE(silent.ended());
  answering.send(command("alive", "plugin.echo"));
  EXPECT_EQ(answering.read_json().value_or(json())["id"], "alive");
}

TEST(VrelConnection, AFullQueueDropsEventsButNeverAReply) {
  SocketSettings settings = short_timers();
  // Long enough for a slow (sanitized) build to make and read the flood:
  // neither the writer, the idle wait nor the command's deadline may end the
  // connection here.
  settings.write_timeout = 30s;
  settings.idle_timeout = 30s;
  settings.command_timeout = 30s;
  Rig rig(settings);
  Client client(rig.server->port());
  // Far more than the queue and the socket buffers hold while the client
  // does not read.
  constexpr int kEvents = 1000;
  client.send(command("flood", "plugin.flood", {{"events", kEvents}, {"bytes", 30000}}));
  std::this_thread::sleep_for(300ms);
  int events = 0;
  bool replied = false;
  // A bound, not a timing: under the thread sanitizer the first frames of
  // the flood can take seconds to come.
  while (auto frame = client.read_json(30000ms)) {
    if (frame->contains("event")) {
      ++events;
    } else {
      EXPECT_EQ((*frame)["id"], "flood");
      replied = true;
      break;
    }
  }
  EXPECT_TRUE(replied) << events << " events, the connection " << (client.ended() ? "ended" : "open");
  EXPECT_LT(events, kEvents);
}

TEST(VrelConnection, EventsBeforeSubscribingNeverArrive) {
  Rig rig;
  broadcast_event(*rig.router->events(), SocketEvent{"plugin.early", std::nullopt, 1});
  Client client(rig.server->port());
  client.send(command("f", "plugin.flood", {{"events", 1}}));
  // The handler's event and its reply reach the connection from two
  // threads, so either may be written first; the early event is never one.
  std::vector<json> frames;
  for (int i = 0; i < 2; ++i) frames.push_back(client.read_json().value_or(json()));
  const auto is_flood = [](const json& frame) { return frame.is_object() && frame.value("event", "") == "plugin.flood"; };
  const auto is_reply = [](const json& frame) { return frame.is_object() && frame.value("id", "") == "f"; };
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), is_flood), 1) << json(frames).dump();
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), is_reply), 1) << json(frames).dump();
}

TEST(VrelConnection, CommandPastItsDeadlineIsAnsweredAndEndsTheConnection) {
  SocketSettings settings = short_timers();
  settings.command_timeout = 200ms;
  Rig rig(settings);
  Client client(rig.server->port());
  client.send(command("g", "plugin.param-begin", {{"instance", "i1"}, {"key", "cutoff"}}));
  EXPECT_EQ(client.read_json().value_or(json())["id"], "g");
  client.send(command("s", "plugin.slow", {{"ms", 600}}));
  client.send(command("late", "plugin.echo"));
  const auto reply = client.read_json();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, (json{{"id", "s"},
                          {"error", {{"code", -32010}, {"message", "vrel error: plugin.slow: no answer within 200 ms"}}}}));
  EXPECT_FALSE(client.read_json().has_value());
  EXPECT_TRUE(client.ended());
  EXPECT_TRUE(rig.wait_for_open(0));
  std::lock_guard lock(rig.released->mutex);
  EXPECT_EQ(rig.released->calls, (std::vector<std::vector<HeldGesture>>{{{"i1", "cutoff"}}}));
}

// The figures the socket's start gives the server, and the connection's
// queue, as the design states them.
TEST(VrelConnection, SettingsAndQueueHoldTheStatedFigures) {
  const SocketSettings settings;
  EXPECT_EQ(settings.head_read_timeout, 5s);
  EXPECT_EQ(settings.idle_timeout, 75s);
  EXPECT_EQ(settings.ping_interval, 25s);
  EXPECT_EQ(settings.write_timeout, 10s);
  EXPECT_EQ(settings.max_connections, 16U);
  // Room for the largest document a method takes, 1 MiB, escaped.
  EXPECT_EQ(settings.max_message_bytes, 4194304U);
  EXPECT_EQ(settings.max_tcp_connections, 64U);
  EXPECT_EQ(kOutgoingFrames, 256U);
}

TEST(VrelConnection, DeadlineTextShowsWholeSecondsAsSeconds) {
  EXPECT_EQ(deadline_text(10s), "10 s");
  EXPECT_EQ(deadline_text(1500ms), "1500 ms");
  EXPECT_EQ(SocketSettings{}.command_timeout, 10s);
}

TEST(VrelConnection, HeldPairsOfTwoInstancesReachTheHookInOneCallAtClose) {
  Rig rig;
  {
    Client client(rig.server->port());
    client.send(command("1", "plugin.param-begin", {{"instance", "a"}, {"key", "k"}}));
    client.send(command("2", "plugin.group-begin", {{"instance", "b"}}));
    EXPECT_TRUE(client.read_json().has_value());
    EXPECT_TRUE(client.read_json().has_value());
  }
  ASSERT_TRUE(rig.wait_for_open(0));
  std::lock_guard lock(rig.released->mutex);
  ASSERT_EQ(rig.released->calls.size(), 1u);
  std::vector<HeldGesture> pairs = rig.released->calls[0];
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<HeldGesture>{{"a", "k"}, {"b", "~group"}}));
}

}  // namespace
}  // namespace vrel
