#include "vrel-socket/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vrel-socket/server.h"

namespace vrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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
  auto runtime = started();
  ASSERT_EQ(runtime->thread_count(), 2u);
  std::mutex mutex;
  std::vector<std::thread::id> seen;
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
  auto runtime = started();
  std::atomic<bool> ran{false};
  const auto start = Clock::now();
  std::atomic<Clock::time_point::rep> at{0};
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
  auto runtime = started();
  std::mutex mutex;
  std::vector<Clock::time_point> ticks;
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

}  // namespace
}  // namespace vrel
