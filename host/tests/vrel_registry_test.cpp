#include "host/vrel_registry.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/learn_product.h"
#include "host/tests/log_capture.h"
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

  std::shared_ptr<HostEngine> engine(PluginFormat format = PluginFormat::Vst3) {
    return HostEngine::create(product_.descriptor, format, {});
  }

  testing::LearnProduct product_;
  std::shared_ptr<vrel::SocketRuntime> runtime_;
  std::shared_ptr<vrel::EventHub> events_;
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
  EXPECT_EQ(first->socket_port(), 40123u);
  EXPECT_EQ(registry_.find("never-registered"), nullptr);

  EXPECT_TRUE(registry_.release(first->instance_id()));
  EXPECT_EQ(registry_.find(first->instance_id()), nullptr);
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
  const auto released = log.with_message("plug-in instance released");
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].fields.at("instance"), clap->instance_id());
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
    EXPECT_EQ(receiver->try_recv(), nullptr);
  }
}

TEST_F(InstanceRegistryTest, EditorCountNeverGoesBelowZero) {
  auto instance = engine();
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
  EXPECT_EQ(received, taken);
}

}  // namespace
}  // namespace host
