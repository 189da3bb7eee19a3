// The wake-up call between the audio thread and the worker: a notify is
// never lost, notifies fold into one, and a wait without one sleeps.

#include "platform/work_signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(WorkSignal, ANotifyBeforeTheWaitIsKeptAndABurstFoldsIntoOne) {
  WorkSignal signal;
  signal.notify();
  signal.notify();
  signal.notify();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(signal.wait_for(1s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  // The burst was taken whole: the next wait sleeps out its time.
  EXPECT_FALSE(signal.wait_for(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(WorkSignal, ANotifyFromAnotherThreadWakesTheSleeper) {
  WorkSignal signal;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    signal.wait();
    woke = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(woke.load());
  signal.notify();
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST(WorkSignal, EveryNotifyOfARoundTripIsSeen) {
  // Ping-pong: each side waits for the other's notify; a lost one hangs
  // the exchange, which the bounded waits turn into a failure.
  WorkSignal ping;
  WorkSignal pong;
  constexpr int kRounds = 2000;
  std::atomic<int> answered{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (!ping.wait_for(5s)) return;
      ++answered;
      pong.notify();
    }
  });
  int seen = 0;
  for (int i = 0; i < kRounds; ++i) {
    ping.notify();
    if (!pong.wait_for(5s)) break;
    ++seen;
  }
  other.join();
  EXPECT_EQ(seen, kRounds);
  EXPECT_EQ(answered.load(), kRounds);
}

}  // namespace
}  // namespace platform
