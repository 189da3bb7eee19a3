#include "vrel-socket/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vrel-socket/server.h"

namespace vrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each test declares what its tasks and tickers touch before the runtime:
// the runtime's end joins its workers, and a ticker runs until then.
std::shared_ptr<SocketRuntime> started() {
  auto runtime = SocketRuntime::start(kIoThreads, kThreadName);
  EXPECT_TRUE(runtime.has_value());
  return runtime ? *runtime : nullptr;
}

// Waits until `done` holds or the time is up.
template <class Done>
bool wait_for(Done done, std::chrono::milliseconds limit = 5s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SocketRuntimeTest, RunsPostedTasksOnItsOwnWorkers) {
  std::mutex mutex;
  std::vector<std::thread::id> seen;
  auto runtime = started();
  ASSERT_EQ(runtime->thread_count(), 2u);
  for (int i = 0; i < 50; ++i) {
    runtime->post([&] {
      std::lock_guard lock(mutex);
      seen.push_back(std::this_thread::get_id());
    });
  }
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 50;
  }));
  for (std::thread::id id : seen) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SocketRuntimeTest, DelayedTaskWaitsItsDelay) {
  std::atomic<bool> ran{false};
  std::atomic<Clock::time_point::rep> at{0};
  const auto start = Clock::now();
  auto runtime = started();
  runtime->post_after(20ms, [&] {
    at = (Clock::now() - start).count();
    ran = true;
  });
  ASSERT_TRUE(wait_for([&] { return ran.load(); }));
  EXPECT_GE(Clock::duration(at.load()), 20ms);
}

// A task may hold the last reference to its runtime (a socket's link does):
// the runtime ends on its own worker, which still has to leave the task,
// destroy its timer and return from the context's run. The sanitizer tree
// sees a context destroyed under them.
TEST(SocketRuntimeTest, ATaskHoldingTheLastReferenceEndsTheRuntimeSafely) {
  for (const bool delayed : {false, true}) {
    auto runtime = started();
    std::weak_ptr<SocketRuntime> watched = runtime;
    std::atomic<bool> ran{false};
    auto task = [keep = runtime, &ran] { ran = true; };
    if (delayed) {
      runtime->post_after(1ms, std::move(task));
    } else {
      runtime->post(std::move(task));
    }
    runtime.reset();
    ASSERT_TRUE(wait_for([&] { return ran.load() && watched.expired(); })) << delayed;
    // The worker leaves the task and the run after the runtime has ended.
    std::this_thread::sleep_for(20ms);
  }
}

TEST(SocketRuntimeTest, PeriodicTickStartsAtOnceAndCatchesUpAfterALateTick) {
  std::mutex mutex;
  std::vector<Clock::time_point> ticks;
  auto runtime = started();
  const auto start = Clock::now();
  runtime->every(30ms, [&] {
    std::size_t n = 0;
    {
      std::lock_guard lock(mutex);
      ticks.push_back(Clock::now());
      n = ticks.size();
    }
    // The second tick overruns two periods: the third must come at once
    // and the rest keep the schedule from the start.
    if (n == 2) std::this_thread::sleep_for(75ms);
  });
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return ticks.size() >= 6;
  }));
  std::lock_guard lock(mutex);
  EXPECT_LT(ticks[0] - start, 20ms);
  // Ticks 3 and 4 were due at 60 and 90 ms, before the overrun ended at
  // about 105 ms: both run at once, then 120 and 150 ms hold.
  EXPECT_LT(ticks[3] - ticks[2], 25ms);
  EXPECT_GE(ticks[5] - start, 150ms);
  EXPECT_LT(ticks[5] - start, 150ms + 60ms);
}

TEST(SocketRuntimeTest, ATickerThatIsNotNeededSleepsUntilItsWakeAndThenKeepsThePeriod) {
  std::atomic<int> ticks{0};
  std::atomic<int> needed_for{2};
  auto runtime = started();
  const auto wake = runtime->every_while_needed(10ms, [&] {
    ++ticks;
    return needed_for.fetch_sub(1) > 0;
  });
  // Two needed ticks and the one that answers no.
  ASSERT_TRUE(wait_for([&] { return ticks.load() == 3; }));
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(ticks.load(), 3);

  needed_for = 3;
  const auto woken = Clock::now();
  wake();
  ASSERT_TRUE(wait_for([&] { return ticks.load() >= 4; }));
  EXPECT_LT(Clock::now() - woken, 500ms);
  // At once, then three more periods, then asleep again.
  ASSERT_TRUE(wait_for([&] { return ticks.load() == 7; }));
  EXPECT_GE(Clock::now() - woken, 30ms - 5ms);
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(ticks.load(), 7);

  // A wake while awake adds no tick of its own.
  needed_for = 1000;
  wake();
  ASSERT_TRUE(wait_for([&] { return ticks.load() >= 9; }));
  const int before = ticks.load();
  const auto from = Clock::now();
  for (int i = 0; i < 50; ++i) wake();
  std::this_thread::sleep_for(100ms);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
  EXPECT_LE(ticks.load() - before, elapsed / 10 + 2);
}

TEST(SocketRuntimeTest, AWakeDuringTheTickThatAnswersNoKeepsTheTickerGoing) {
  std::atomic<int> ticks{0};
  std::function<void()> wake;
  std::mutex wake_mutex;
  auto runtime = started();
  std::unique_lock hold(wake_mutex);
  wake = runtime->every_while_needed(10ms, [&] {
    // The first tick is woken from inside, as a connection may arrive while
    // a pass decides nothing is left: the next tick must still come.
    if (ticks.fetch_add(1) == 0) {
      const std::lock_guard lock(wake_mutex);
      wake();
    }
    return false;
  });
  hold.unlock();
  ASSERT_TRUE(wait_for([&] { return ticks.load() == 2; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ticks.load(), 2);
}

TEST(SocketRuntimeTest, AWakeKeptPastTheRuntimeDoesNothing) {
  auto runtime = started();
  const auto wake = runtime->every_while_needed(10ms, [] { return false; });
  runtime.reset();
  wake();
}

}  // namespace
}  // namespace vrel
