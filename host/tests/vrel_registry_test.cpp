/*
 * Checks what registering an instance sets up and what releasing it takes down. Registration makes
 * the engine findable by its id, hands it the socket port and connects its changes to the event
 * hub. Without a state extension each change is sent at once on the thread that made it; with one
 * it goes through the publisher of the instance's link. Release removes the entry and ends the
 * streams still open on that link.
 */
#include "host/vrel_registry.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/learn_product.h"
#include "host/tests/log_capture.h"
#include "host/tests/test_state_ext.h"
#include "host/vrel_events.h"
#include "vrel-socket/event_hub.h"
#include "vrel-socket/runtime.h"

namespace host {
namespace {

using namespace std::chrono_literals;

class InstanceRegistryTest : public ::testing::Test {
 protected:
  InstanceRegistryTest()
      : runtime_(*vrel::SocketRuntime::start(1, "registry-test")),
        events_(std::make_shared<vrel::EventHub>()),
        registry_(runtime_, events_, 40123) {}

  // Creates an engine without registering it; some tests need it to stay unregistered or to be
  // changed first.
  std::shared_ptr<HostEngine> engine(PluginFormat format = PluginFormat::Vst3) {
    return HostEngine::create(product_.descriptor, format, {});
  }

  testing::LearnProduct product_;
  std::shared_ptr<vrel::SocketRuntime> runtime_;
  std::shared_ptr<vrel::EventHub> events_;
  // Declared last, because its constructor takes the runtime and the hub above. It is also
  // destroyed first, while both still exist.
  InstanceRegistry registry_;
};

TEST_F(InstanceRegistryTest, FindsEachRegisteredInstanceUntilItIsReleased) {
  auto first = engine();
  auto second = engine();
  registry_.register_(first);
  registry_.register_(second);
  EXPECT_EQ(registry_.size(), 2u);
  EXPECT_EQ(registry_.find(first->instance_id()), first);
  EXPECT_EQ(registry_.find(second->instance_id()), second);
  // The port given to the registry's constructor reaches the engine through register_.
  EXPECT_EQ(first->socket_port(), 40123u);
  EXPECT_EQ(registry_.find("never-registered"), nullptr);

  EXPECT_TRUE(registry_.release(first->instance_id()));
  EXPECT_EQ(registry_.find(first->instance_id()), nullptr);
  // Releasing the same id again is no error; it returns false, and the other instance is not
  // touched.
  EXPECT_FALSE(registry_.release(first->instance_id()));
  EXPECT_EQ(registry_.find(second->instance_id()), second);
}

TEST_F(InstanceRegistryTest, LogsRegistrationWithTheFormatsNameAndRelease) {
  testing::LogCapture log;
  auto clap = engine(PluginFormat::Clap);
  registry_.register_(clap);
  registry_.release(clap->instance_id());
  const auto registered = log.with_message("plug-in instance registered");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].target, "trelk_plugin_host::vrel");
  EXPECT_EQ(registered[0].fields.at("format"), "clap");
  EXPECT_EQ(registered[0].fields.at("instance"), clap->instance_id());
  // A release finds nothing the second time and is logged all the same.
  EXPECT_FALSE(registry_.release(clap->instance_id()));
  EXPECT_FALSE(registry_.release("never-registered"));
  const auto released = log.with_message("plug-in instance released");
  // One release found the instance and two found nothing, and each is logged with the id it was
  // given.
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0].fields.at("instance"), clap->instance_id());
  EXPECT_EQ(released[1].fields.at("instance"), clap->instance_id());
  EXPECT_EQ(released[2].fields.at("instance"), "never-registered");
}

TEST_F(InstanceRegistryTest, EachChangeReachesEveryConnectionOnceAndAtOnce) {
  auto instance = engine();
  registry_.register_(instance);
  // A host that initialises the instance again registers it again: still
  // one event per change.
  registry_.register_(instance);
  vrel::EventReceiver first = events_->subscribe();
  vrel::EventReceiver second = events_->subscribe();
  ASSERT_TRUE(instance->set_param("a_f_cutoff", 90.0, Source::Ui).has_value());
  for (vrel::EventReceiver* receiver : {&first, &second}) {
    // Sent on the committing thread: no timer stands between.
    auto event = receiver->try_recv();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->event, "plugin.state");
    EXPECT_EQ(event->target, instance->instance_id());
    EXPECT_EQ(event->payload["instance"], instance->instance_id());
    EXPECT_EQ(event->payload["state"]["params"]["a_f_cutoff"], 90.0);
    // The second registration must not add a second listener, or another copy of the event would
    // be waiting here.
    EXPECT_EQ(receiver->try_recv(), nullptr);
  }
}

TEST_F(InstanceRegistryTest, EditorCountNeverGoesBelowZero) {
  auto instance = engine();
  // Lowering at zero does nothing and leaves no debt behind: two raises and one lowering after it
  // give 1, not 0.
  instance->lower_editor_count();
  EXPECT_EQ(instance->editor_count(), 0u);
  instance->raise_editor_count();
  instance->raise_editor_count();
  instance->lower_editor_count();
  EXPECT_EQ(instance->editor_count(), 1u);
}

TEST_F(InstanceRegistryTest, SamplesEventsAreNumberedInCallOrder) {
  auto instance = engine();
  vrel::EventReceiver receiver = events_->subscribe();
  std::vector<std::uint64_t> taken;
  for (int i = 0; i < 3; ++i) {
    // The seq of 99 in the payload is overwritten by the number the call takes and returns. The
    // instance is not registered, so publishing needs just the hub, the runtime and the engine.
    taken.push_back(publish_socket_event(events_, runtime_, *instance, {{"scanning", true}, {"seq", 99}}));
  }
  EXPECT_EQ(taken[1], taken[0] + 1);
  EXPECT_EQ(taken[2], taken[0] + 2);
  std::vector<std::uint64_t> received;
  for (int i = 0; i < 3; ++i) {
    auto event = receiver.recv_for(5s);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->event, "plugin.samples");
    EXPECT_EQ(event->target, instance->instance_id());
    EXPECT_EQ(event->payload["scanning"], true);
    received.push_back(event->payload["seq"].get<std::uint64_t>());
  }
  // Each goes out by its own task, so only the set is fixed.
  std::sort(received.begin(), received.end());
  // `taken` rises already, so after sorting the two lists match only if each number arrived once.
  EXPECT_EQ(received, taken);
}

TEST_F(InstanceRegistryTest, TheReleaseEndsAHookedInstancesStreamsAndTellsTheProduct) {
  auto instance = engine();
  auto extension = testing::install_test_state_ext(*instance);
  registry_.register_(instance);
  // The link is fetched before the release, since the entry cannot be found afterwards, and the
  // pointer lets the test look at its stream table at the end.
  const auto link = registry_.find_entry(instance->instance_id())->link;
  {
    // The lock lasts only to the end of this block. It has to be given up before release(), which
    // works on the same table.
    auto table = link->streams.lock();
    ASSERT_TRUE(table->open("cpu", {}, false, std::chrono::steady_clock::now()).has_value());
    ASSERT_TRUE(table->open("modvalues", {"a"}, true, std::chrono::steady_clock::now()).has_value());
  }
  EXPECT_TRUE(registry_.release(instance->instance_id()));
  using Told = testing::RecordingExtension::StreamChange;
  // Opening the streams directly in the table told the extension nothing, so these two entries
  // come from the release. Each ends with false for off, and the detail flag of "modvalues" shows
  // up as the extra key "~detail".
  EXPECT_EQ(extension->streams(),
            (std::vector<Told>{{"cpu", {}, false}, {"modvalues", {"a", "~detail"}, false}}));
  EXPECT_TRUE(link->streams.lock()->empty());
}

TEST_F(InstanceRegistryTest, TheWindowIsTheHooksOr33Milliseconds) {
  // The tests in this file and the publisher's count on 33 ms, so a changed constant should stop
  // here first.
  ASSERT_EQ(kPublishWindow, 33ms);
  auto plain = engine();
  registry_.register_(plain);
  EXPECT_EQ(registry_.find_entry(plain->instance_id())->link->publisher.lock()->window, 33ms);

  StateExtLimits limits;
  limits.publish_interval_ms = 120;
  auto hooked = engine();
  (void)testing::install_test_state_ext(*hooked, limits);
  registry_.register_(hooked);
  EXPECT_EQ(registry_.find_entry(hooked->instance_id())->link->publisher.lock()->window, 120ms);

  // A disabled hook counts as none.
  auto disabled = engine();
  (void)testing::install_test_state_ext(*disabled, limits);
  // The hook is disabled before the registration, so its 120 ms must not be taken over.
  disabled->set_state_ext_disabled(true);
  registry_.register_(disabled);
  EXPECT_EQ(registry_.find_entry(disabled->instance_id())->link->publisher.lock()->window, 33ms);
}

TEST_F(InstanceRegistryTest, AHookedInstancesChangesGoThroughItsPublisher) {
  auto instance = engine();
  (void)testing::install_test_state_ext(*instance);
  registry_.register_(instance);
  vrel::EventReceiver receiver = events_->subscribe();
  // The first goes at once; the next two, inside the window, as one.
  for (const double value : {70.0, 71.0, 72.0}) {
    // 70 is sent at once and opens the window, 71 waits, and 72 takes the place of 71 before the
    // timer fires.
    ASSERT_TRUE(instance->set_param("a_f_cutoff", value, Source::Ui).has_value());
  }
  // No waiting here: the first event was sent on this thread, inside set_param.
  auto first = receiver.try_recv();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->event, "plugin.state");
  EXPECT_EQ(first->payload["state"]["params"]["a_f_cutoff"], 70.0);
  EXPECT_EQ(first->payload["parts"], 1);
  auto last = receiver.recv_for(5s);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->payload["state"]["params"]["a_f_cutoff"], 72.0);
  EXPECT_EQ(last->payload["revision"], instance->event_seq());
  // 100 ms span about three windows, enough for a stray event with 71 or a repeated 72 to show up.
  EXPECT_EQ(receiver.recv_for(100ms), nullptr);
  // After the last event the published revision has caught up with the engine's own count, so no
  // change is left waiting.
  EXPECT_EQ(*registry_.find_entry(instance->instance_id())->link->published_revision.lock(), instance->event_seq());
}

}  // namespace
}  // namespace host
