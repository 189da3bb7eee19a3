/*
 * Checks the helpers that publish plug-in events on the hub, and the process-wide terminate hook
 * that logs a failure. The event tests subscribe first, then emit, then compare name, target and
 * payload. The hook tests cover the text and place of a failure, then the installing, logging and
 * chaining to the handler that was there before.
 */
#include "host/vrel_relays.h"

#include <exception>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/log_capture.h"
#include "host/tests/vrel_fixture.h"

namespace host {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class VrelRelaysTest : public ::testing::Test, protected testing::VrelFixture {};

TEST_F(VrelRelaysTest, ProductEventsAreNamedAndAddressedToTheInstance) {
  vrel::EventReceiver receiver = events_->subscribe();
  const ProductEventEmitter emitter{events_, "01inst"};
  struct Case {
    json payload;
    json sent;
  };
  // An object without "instance" gets the emitter's id; one that names its own keeps it, although
  // the target stays "01inst". Arrays and null have no keys to fill and pass unchanged.
  const std::vector<Case> cases = {
      {json{{"level", 1}}, json{{"instance", "01inst"}, {"level", 1}}},
      {json{{"instance", "other"}}, json{{"instance", "other"}}},
      {json::array({1, 2}), json::array({1, 2})},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    emit_product_event(emitter, "lfo", c.payload);
    // try_recv does not wait, so the event must already be queued when emit_product_event returns.
    const auto event = receiver.try_recv();
    ASSERT_TRUE(event) << c.payload.dump();
    EXPECT_EQ(event->event, "plugin.lfo");
    EXPECT_EQ(event->target, "01inst");
    EXPECT_EQ(event->payload, c.sent) << c.payload.dump();
  }
}

TEST_F(VrelRelaysTest, APickedResultIsAnnouncedAfterTheDelay) {
  EXPECT_EQ(kAnnounceDelay, std::chrono::nanoseconds(2'000'000));
  vrel::EventReceiver receiver = events_->subscribe();
  // Taken before the call, so the measured time covers the whole delay.
  const auto start = std::chrono::steady_clock::now();
  announce_picked(context_, "01inst", json{{"request", "rq-9"}});
  const auto event = receiver.recv_for(2s);
  ASSERT_TRUE(event);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kAnnounceDelay);
  EXPECT_EQ(event->event, "plugin.picked");
  EXPECT_EQ(event->target, "01inst");
  EXPECT_EQ(event->payload, (json{{"request", "rq-9"}}));
}

TEST(VrelFailureHook, TheFailuresTextAndPlace) {
  const auto text_of = [](auto thrown) {
    try {
      // Thrown and caught here because std::current_exception is null outside a handler.
      throw thrown;
    } catch (...) {
      return failure_text(std::current_exception());
    }
  };
  EXPECT_EQ(text_of(std::runtime_error("bad index")), "bad index");
  EXPECT_EQ(text_of(std::string("owned text")), "owned text");
  // Passed by value, the literal decays to const char*, a different case from std::string.
  EXPECT_EQ(text_of("borrowed text"), "borrowed text");
  EXPECT_EQ(text_of(42), std::nullopt);
  EXPECT_EQ(failure_text(nullptr), std::nullopt);
  EXPECT_EQ(failure_place("src/voice.cpp", 120), "src/voice.cpp:120");
}

// A terminate handler is a plain function pointer and can capture nothing, so the count lives at
// namespace scope.
int g_previous_calls = 0;
void previous_hook() { ++g_previous_calls; }

TEST(VrelFailureHook, InstalledOnceItLogsAndThenRunsTheHookBefore) {
  const std::terminate_handler original = std::set_terminate(previous_hook);
  install_wire_failure_hook();
  const std::terminate_handler installed = std::get_terminate();
  EXPECT_NE(installed, previous_hook);
  EXPECT_EQ(previous_failure_hook(), previous_hook);
  // A second install keeps the first.
  install_wire_failure_hook();
  EXPECT_EQ(std::get_terminate(), installed);
  EXPECT_EQ(previous_failure_hook(), previous_hook);

  testing::LogCapture log;
  wire_failure_hook(FailureInfo{std::nullopt, "voice.cpp", 7});
  wire_failure_hook(FailureInfo{"bad index", "mixer.cpp", 12});
  // One call for each of the two failures above.
  EXPECT_EQ(g_previous_calls, 2);
  const auto logged = log.with_message("PANIC in a plug-in (the wire's hook)");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].level, common::LogLevel::Error);
  EXPECT_EQ(logged[0].target, "trelk_plugin_host::wire");
  EXPECT_EQ(logged[0].fields.at("what"), "a panic with no message");
  EXPECT_EQ(logged[0].fields.at("at"), "voice.cpp:7");
  EXPECT_EQ(logged[1].fields.at("what"), "bad index");
  EXPECT_EQ(logged[1].fields.at("at"), "mixer.cpp:12");
  // The handler is shared by the whole process, so later tests need the first one back.
  std::set_terminate(original);
}

}  // namespace
}  // namespace host
