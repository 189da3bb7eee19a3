#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vrel-socket/event_hub.h"

namespace vrel {
namespace {

using namespace std::chrono_literals;

SocketEvent numbered(int n) { return SocketEvent{"test.n", std::nullopt, n}; }

std::vector<int> drain(EventReceiver& receiver) {
  std::vector<int> out;
  while (auto event = receiver.try_recv()) out.push_back(event->payload.get<int>());
  return out;
}

TEST(EventHub, EveryReceiverGetsEveryEventSentAfterItSubscribed) {
  EventHub hub;
  EXPECT_EQ(broadcast_event(hub, numbered(0)), 0U);  // nobody listens: dropped
  EventReceiver first = hub.subscribe();
  EXPECT_EQ(hub.send(numbered(1)), 1U);
  EventReceiver second = hub.subscribe();
  EXPECT_EQ(hub.send(numbered(2)), 2U);
  EXPECT_EQ(drain(first), (std::vector<int>{1, 2}));
  EXPECT_EQ(drain(second), (std::vector<int>{2}));
  EXPECT_EQ(first.skipped(), 0U);
}

TEST(EventHub, ALaggingReceiverSkipsTheOldestAndGoesOnWithTheOldestHeld) {
  EXPECT_EQ(kEventHubCapacity, 1024U);
  EventHub hub;
  EventReceiver slow = hub.subscribe();
  EventReceiver fast = hub.subscribe();
  for (int i = 0; i < 1500; ++i) {
    hub.send(numbered(i));
    if (i < 10) {
      ASSERT_EQ(fast.try_recv()->payload, i);
    }
  }
  const std::vector<int> got = drain(slow);
  ASSERT_EQ(got.size(), 1024U);
  EXPECT_EQ(got.front(), 1500 - 1024);
  EXPECT_EQ(got.back(), 1499);
  EXPECT_EQ(slow.skipped(), 1500U - 1024U);
  // The other receiver's lag is its own.
  const std::vector<int> rest = drain(fast);
  EXPECT_EQ(rest.front(), 1500 - 1024);
  EXPECT_EQ(fast.skipped(), 1500U - 1024U - 10U);
  // Caught up, it sees the next one as usual.
  hub.send(numbered(2000));
  EXPECT_EQ(drain(slow), (std::vector<int>{2000}));
}

TEST(EventHub, AllReceiversGoneThenANewOne) {
  EventHub hub;
  {
    EventReceiver gone = hub.subscribe();
    hub.send(numbered(1));
  }
  EXPECT_EQ(hub.receiver_count(), 0U);
  EXPECT_EQ(hub.send(numbered(2)), 0U);
  EventReceiver later = hub.subscribe();
  hub.send(numbered(3));
  EXPECT_EQ(drain(later), (std::vector<int>{3}));
}

TEST(EventHub, AReceiverSeesTheHubCloseAfterTakingWhatItHeld) {
  auto hub = std::make_unique<EventHub>();
  EventReceiver receiver = hub->subscribe();
  int woken = 0;
  receiver.set_waker([&woken] { ++woken; });
  hub->send(numbered(1));
  EXPECT_EQ(woken, 1);
  hub.reset();
  EXPECT_EQ(woken, 2);
  EXPECT_FALSE(receiver.closed());
  EXPECT_EQ(receiver.try_recv()->payload, 1);
  EXPECT_TRUE(receiver.closed());
  EXPECT_EQ(receiver.try_recv(), nullptr);
  EXPECT_EQ(receiver.recv_for(1s), nullptr);  // at once: nothing more can come
}

TEST(EventHub, AWaitingReceiverWakesForAnEventFromAnotherThread) {
  EventHub hub;
  EventReceiver receiver = hub.subscribe();
  EXPECT_EQ(receiver.recv_for(10ms), nullptr);
  std::thread sender([&hub] {
    std::this_thread::sleep_for(20ms);
    hub.send(numbered(5));
  });
  const auto event = receiver.recv_for(10s);
  sender.join();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->payload, 5);
}

TEST(EventHub, SendersOnManyThreadsLoseNothingWithinTheCapacity) {
  EventHub hub;
  EventReceiver receiver = hub.subscribe();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&hub, t] {
      for (int i = 0; i < 200; ++i) hub.send(numbered(t * 1000 + i));
    });
  }
  for (std::thread& sender : senders) sender.join();
  std::vector<int> got = drain(receiver);
  EXPECT_EQ(got.size(), 800U);
  // Each sender's events arrive in the order it sent them.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    for (int n : got) {
      if (n / 1000 != t) continue;
      EXPECT_GT(n, last);
      last = n;
    }
  }
}

TEST(EventHub, AMovedReceiverKeepsItsPlace) {
  EventHub hub;
  EventReceiver first = hub.subscribe();
  hub.send(numbered(1));
  EventReceiver moved = std::move(first);
  hub.send(numbered(2));
  EXPECT_EQ(drain(moved), (std::vector<int>{1, 2}));
  EXPECT_EQ(hub.receiver_count(), 1U);
  EventReceiver other = hub.subscribe();
  moved = std::move(other);
  EXPECT_EQ(hub.receiver_count(), 1U);
}

}  // namespace
}  // namespace vrel
