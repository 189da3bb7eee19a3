/*
 * Checks what one ticker pass sends for each registered instance, and when the running ticker
 * makes passes at all. Most tests call the pass by hand and then read the event hub through a
 * receiver that subscribed before any engine was made. Two tests start the real ticker on a
 * runtime of their own and measure time. The hooked tests add an extension, and with it open
 * streams, product ticks and published revisions.
 */
#include "host/vrel_ticker.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/learn_product.h"
#include "host/tests/test_state_ext.h"
#include "host/vrel_relays.h"
#include "host/vrel_socket.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/runtime.h"

namespace host {
namespace {

using namespace std::chrono_literals;

class VrelTickerTest : public ::testing::Test {
 protected:
  VrelTickerTest()
      : runtime_(*vrel::SocketRuntime::start(1, "ticker-test")),
        events_(std::make_shared<vrel::EventHub>()),
        registry_(std::make_shared<InstanceRegistry>(runtime_, events_, 40200)),
        receiver_(events_->subscribe()) {}

  // The scope flag is written to the fixture's one descriptor before the engine is made from it,
  // and it stays set there for engines made later.
  std::shared_ptr<HostEngine> engine(bool scope) {
    product_.descriptor.scope = scope;
    auto made = HostEngine::create(product_.descriptor, PluginFormat::Vst3, {});
    registry_->register_(made);
    return made;
  }

  // Takes what is queued without waiting and leaves the queue empty, so the next call reports only
  // what was sent in between.
  std::vector<vrel::SocketEvent> drain() {
    std::vector<vrel::SocketEvent> got;
    while (auto event = receiver_.try_recv()) got.push_back(*event);
    return got;
  }

  // Events of one name keep the order in which they arrived. Reading the result with [] inserts an
  // empty list for a name that is missing, so a check for absence has to use contains().
  static std::map<std::string, std::vector<vrel::SocketEvent>> by_name(const std::vector<vrel::SocketEvent>& events) {
    std::map<std::string, std::vector<vrel::SocketEvent>> out;
    for (const auto& event : events) out[event.event].push_back(event);
    return out;
  }

  // Members are built in this order, and the later ones need the earlier: the registry takes the
  // runtime and the hub, and the receiver subscribes to the hub.
  testing::LearnProduct product_;
  std::shared_ptr<vrel::SocketRuntime> runtime_;
  std::shared_ptr<vrel::EventHub> events_;
  std::shared_ptr<InstanceRegistry> registry_;
  vrel::EventReceiver receiver_;
};

TEST_F(VrelTickerTest, AnInstanceWithoutAnEditorGetsNoTickEvents) {
  auto quiet = engine(true);
  for (int i = 0; i < 3; ++i) run_ticker_pass(*registry_, *events_);
  EXPECT_TRUE(drain().empty());
}

TEST_F(VrelTickerTest, WithAnEditorEachPassSendsMeterTransportAndAScopeOfAtMost600Values) {
  auto shown = engine(true);
  // This second instance has no editor. It is there so that the check on each event's target shows
  // that a pass serves instances one by one, not all of them once any editor is open.
  auto hidden = engine(true);
  shown->raise_editor_count();
  std::vector<float> ring(HostEngine::kRecentSlots);
  // A square wave of period 100: fifty values of -0.5, then fifty of 0.5. It rises at index 50,
  // 150 and so on, so a scope that starts at a rising crossing begins with 0.5, while one that
  // starts at a block's beginning would show -0.5.
  for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = (i % 100) < 50 ? -0.5f : 0.5f;
  shown->push_recent(ring);
  shown->set_step(7);

  constexpr int kPasses = 3;
  for (int i = 0; i < kPasses; ++i) run_ticker_pass(*registry_, *events_);
  const auto events = drain();
  for (const auto& event : events) EXPECT_EQ(event.target, shown->instance_id()) << event.event;
  auto named = by_name(events);
  ASSERT_EQ(named[std::string(kMeterEvent)].size(), kPasses);
  ASSERT_EQ(named[std::string(kTransportEvent)].size(), kPasses);
  ASSERT_EQ(named[std::string(kScopeEvent)].size(), kPasses);
  // No fourth kind of event was sent. The three lookups above cannot have added a name, as each
  // had to find three events first.
  EXPECT_EQ(named.size(), 3u);

  for (const auto& meter : named[std::string(kMeterEvent)]) {
    EXPECT_EQ(meter.payload["instance"], shown->instance_id());
    EXPECT_TRUE(meter.payload.contains("out"));
    // Only a hooked instance publishes revisions.
    EXPECT_FALSE(meter.payload.contains("revision"));
  }
  for (const auto& transport : named[std::string(kTransportEvent)]) {
    EXPECT_EQ(transport.payload["instance"], shown->instance_id());
    EXPECT_TRUE(transport.payload.contains("playing"));
  }
  for (const auto& scope : named[std::string(kScopeEvent)]) {
    EXPECT_EQ(scope.payload["instance"], shown->instance_id());
    EXPECT_EQ(scope.payload["step"], 7);
    ASSERT_TRUE(scope.payload["samples"].is_array());
    EXPECT_EQ(scope.payload["samples"].size(), 600u);
    // From the rising zero crossing.
    EXPECT_EQ(scope.payload["samples"][0], 0.5);
  }
}

TEST_F(VrelTickerTest, AProductWithoutTheScopeGetsNoScopeEvent) {
  auto shown = engine(false);
  shown->raise_editor_count();
  run_ticker_pass(*registry_, *events_);
  auto named = by_name(drain());
  EXPECT_EQ(named[std::string(kMeterEvent)].size(), 1u);
  EXPECT_EQ(named[std::string(kTransportEvent)].size(), 1u);
  // Asks with contains(), since [] would create the very entry that must be missing.
  EXPECT_FALSE(named.contains(std::string(kScopeEvent)));
}

TEST_F(VrelTickerTest, TheEventsStopWhenTheLastEditorGoes) {
  auto shown = engine(false);
  shown->raise_editor_count();
  shown->raise_editor_count();
  // Editors are counted, not flagged: two raised and one lowered leaves one, so the pass still
  // sends.
  shown->lower_editor_count();
  run_ticker_pass(*registry_, *events_);
  // This check also empties the queue, so the one after the last editor left sees only the second
  // pass.
  EXPECT_FALSE(drain().empty());
  shown->lower_editor_count();
  run_ticker_pass(*registry_, *events_);
  EXPECT_TRUE(drain().empty());
}

// The socket's start ticks at about thirty passes a second, the editor's
// meter rate.
TEST(VrelTickerPeriod, TheSocketTicksEvery33Milliseconds) { EXPECT_EQ(kTickPeriod, std::chrono::milliseconds(33)); }

TEST_F(VrelTickerTest, TheTickerRunsAPassAtOnceAndThenEveryPeriod) {
  auto shown = engine(false);
  shown->raise_editor_count();
  // A runtime of its own, which the registry does not hold, so that it
  // stops when the test lets go of it.
  auto ticking = *vrel::SocketRuntime::start(1, "ticker-test");
  const auto started = std::chrono::steady_clock::now();
  // The connection count is zero here. The passes go on all the same because an attached editor
  // gives the ticker something to serve.
  start_ticker(*ticking, 33ms, registry_, events_, std::make_shared<std::atomic<std::size_t>>(0));
  std::size_t meters = 0;
  std::chrono::steady_clock::duration first{};
  // Ends at the fourth meter event or after five seconds, so a ticker that stands still fails the
  // count below and does not hang the test. Transport events arrive too and are passed over.
  while (meters < 4 && std::chrono::steady_clock::now() - started < 5s) {
    if (auto event = receiver_.recv_for(100ms); event && event->event == kMeterEvent) {
      if (meters++ == 0) first = std::chrono::steady_clock::now() - started;
    }
  }
  EXPECT_EQ(meters, 4u);
  // The first pass does not wait a period (a loaded machine may still be slow).
  EXPECT_LT(first, 2s);
  // Three periods at least for the next three.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3 * 33ms - 5ms);
  ticking.reset();
}

// A posted host value reaches the state, and sends its state event, only
// when a pass runs: with no client and nothing to serve, none runs until a
// connection wakes the ticker, and while one is open they keep coming.
TEST_F(VrelTickerTest, WithNoClientConnectedTheTickerSleepsUntilAConnectionWakesIt) {
  auto quiet = engine(false);
  const auto& row = product_.rows[0];
  auto ticking = *vrel::SocketRuntime::start(1, "ticker-test");
  // The number of open connections, shared with the ticker. Changing it does not rouse a sleeping
  // ticker; the function returned by start_ticker does that.
  auto open = std::make_shared<std::atomic<std::size_t>>(0);
  const auto wake = start_ticker(*ticking, 10ms, registry_, events_, open);
  // Waits in slices of 10 ms and drops other events until a state event comes or the time is up.
  // The event it finds is consumed, so each call needs a new one.
  const auto state_event = [&](std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      if (auto event = receiver_.recv_for(10ms); event && event->event == "plugin.state") return true;
    }
    return false;
  };
  // The first pass, then sleep.
  std::this_thread::sleep_for(50ms);
  quiet->set_param_normalized(row.id, 1.0);
  // 200 ms would hold about twenty periods of 10 ms, enough for a ticker that was still running to
  // serve the value.
  EXPECT_FALSE(state_event(200ms));

  // The count is raised before the wake, so the pass that follows already sees a client and the
  // ticker keeps going. That is why the next value arrives without another wake.
  open->store(1);
  wake();
  EXPECT_TRUE(state_event(2s));
  quiet->set_param_normalized(row.id, 0.0);
  EXPECT_TRUE(state_event(2s));

  // The last client gone: one more pass, then sleep again.
  open->store(0);
  std::this_thread::sleep_for(50ms);
  // Clears events of the passes made so far, so that an old state event is not taken for an answer
  // to the value set next.
  drain();
  quiet->set_param_normalized(row.id, 1.0);
  EXPECT_FALSE(state_event(200ms));
  // The count is still zero, yet a wake is good for a pass, and that pass delivers the waiting
  // value.
  wake();
  EXPECT_TRUE(state_event(2s));
  ticking.reset();
}

TEST_F(VrelTickerTest, HostValuesPostedDuringProcessingReachTheStateAtTheTick) {
  auto quiet = engine(false);
  const auto& row = product_.rows[0];
  quiet->set_param_normalized(row.id, 1.0);
  run_ticker_pass(*registry_, *events_);
  // The refresh hands the posted value to the engine, whose change goes out
  // as a state event even with no editor attached.
  const auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "plugin.state");
  // The normalised value 1.0 stands for the top of the row's range. It is set by id and read back
  // by key.
  EXPECT_DOUBLE_EQ(quiet->current_state().params.at(row.key), row.max);
}

class VrelTickerHookedTest : public VrelTickerTest {
 protected:
  struct Hooked {
    std::shared_ptr<HostEngine> engine;
    std::shared_ptr<testing::RecordingExtension> extension;
    RegisteredInstance entry;
  };
  // The extension is installed before the engine is registered, so the registry receives an engine
  // that already has its hook. The entry is looked up afterwards and gives the tests the link with
  // its stream table and revision.
  Hooked hooked() {
    auto made = HostEngine::create(product_.descriptor, PluginFormat::Vst3, {});
    auto extension = testing::install_test_state_ext(*made);
    registry_->register_(made);
    return Hooked{made, extension, *registry_->find_entry(made->instance_id())};
  }
};

TEST_F(VrelTickerHookedTest, StaleStreamsEndAfterTwoAndAHalfSecondsEvenWithoutAnEditor) {
  const auto instance = hooked();
  const auto now = std::chrono::steady_clock::now();
  {
    // The inner block gives the table's lock back before the tick, which has to reach the same
    // table to expire streams.
    auto table = instance.entry.link->streams.lock();
    ASSERT_TRUE(table->open("fresh", {"a"}, false, now - 2400ms).has_value());
    ASSERT_TRUE(table->open("stale", {"a", "b"}, true, now - 2600ms).has_value());
  }
  // The tick gets the same time point the ages were counted from, so they are exactly 2400 and
  // 2600 ms, however slowly the test runs.
  run_instance_tick(instance.entry, *events_, now);
  using Told = testing::RecordingExtension::StreamChange;
  EXPECT_EQ(instance.extension->streams(), (std::vector<Told>{{"stale", {"a", "b", "~detail"}, false}}));
  EXPECT_NE(instance.entry.link->streams.lock()->find("fresh"), nullptr);
  EXPECT_EQ(instance.entry.link->streams.lock()->find("stale"), nullptr);
  // The stream still open keeps the product ticking; no editor, no meter.
  EXPECT_EQ(instance.extension->ticks(), 1);
  EXPECT_TRUE(drain().empty());
}

TEST_F(VrelTickerHookedTest, TheProductTicksWithAnEditorAndNoSubscriptionAndSendsItsEvents) {
  const auto instance = hooked();
  // The script sends the bare name "modvalues". It leaves as "plugin.modvalues", aimed at this
  // instance and with the instance id added to the payload.
  instance.extension->tick_script = [](const std::shared_ptr<HostEngine>&, const ProductEventEmitter& emitter) {
    emit_product_event(emitter, "modvalues", nlohmann::json{{"v", 1}});
  };
  run_instance_tick(instance.entry, *events_);
  EXPECT_EQ(instance.extension->ticks(), 0) << "no editor and no stream: the product rests";

  instance.engine->raise_editor_count();
  for (int i = 0; i < 3; ++i) run_instance_tick(instance.entry, *events_);
  EXPECT_EQ(instance.extension->ticks(), 3);
  auto named = by_name(drain());
  ASSERT_EQ(named["plugin.modvalues"].size(), 3u);
  EXPECT_EQ(named["plugin.modvalues"][0].target, instance.engine->instance_id());
  EXPECT_EQ(named["plugin.modvalues"][0].payload["instance"], instance.engine->instance_id());
  EXPECT_EQ(named[std::string(kMeterEvent)].size(), 3u);
}

// The exception stays inside the tick: it does not reach this test, and the meter and transport
// events of the same pass still go out.
TEST_F(VrelTickerHookedTest, AFailingProductTickCostsNothingElse) {
  const auto instance = hooked();
  instance.engine->raise_editor_count();
  instance.extension->tick_script = [](const std::shared_ptr<HostEngine>&, const ProductEventEmitter&) {
    throw std::runtime_error("product failed");
  };
  run_instance_tick(instance.entry, *events_);
  auto named = by_name(drain());
  EXPECT_EQ(named[std::string(kMeterEvent)].size(), 1u);
  EXPECT_EQ(named[std::string(kTransportEvent)].size(), 1u);
}

TEST_F(VrelTickerHookedTest, TheMeterCarriesThePublishedRevision) {
  const auto instance = hooked();
  instance.engine->raise_editor_count();
  *instance.entry.link->published_revision.lock() = 41;
  run_instance_tick(instance.entry, *events_);
  auto named = by_name(drain());
  ASSERT_EQ(named[std::string(kMeterEvent)].size(), 1u);
  EXPECT_EQ(named[std::string(kMeterEvent)][0].payload["revision"], 41);
}

// The pass reports whether anything still needs serving, which tells a ticker without clients
// whether to go on. An open stream is enough, and so is an editor; with both gone the answer is
// false again.
TEST_F(VrelTickerHookedTest, APassServesOnWhileAStreamIsOpenOrAnEditorAttached) {
  const auto instance = hooked();
  EXPECT_FALSE(run_ticker_pass(*registry_, *events_));
  ASSERT_TRUE(instance.entry.link->streams.lock()->open("s", {"a"}, false, std::chrono::steady_clock::now()).has_value());
  EXPECT_TRUE(run_ticker_pass(*registry_, *events_));
  instance.entry.link->streams.lock()->take_all();
  EXPECT_FALSE(run_ticker_pass(*registry_, *events_));
  instance.engine->raise_editor_count();
  EXPECT_TRUE(run_ticker_pass(*registry_, *events_));
  instance.engine->lower_editor_count();
  EXPECT_FALSE(run_ticker_pass(*registry_, *events_));
}

}  // namespace
}  // namespace host
