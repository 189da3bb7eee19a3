// The materials worker: shared by the audio objects of a process, asleep
// while none has work, and ended by its last owner, with a bounded wait,
// or by the module's exit.

#include "plugins/plinthwork-norb44/material_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace norb44 {
namespace {

using namespace std::chrono_literals;

// What the thread's drain holds and does: a token it keeps alive, the
// rounds it has seen, and, when `hold` is set, a round that does not end
// until the test lets it.
struct DrainProbe {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::atomic<int> rounds{0};
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};

  std::function<void()> drain() {
    return [this, kept = std::exchange(token, nullptr)] {
      ++rounds;
      while (hold.load()) {
        held.store(true);
        std::this_thread::sleep_for(1ms);
      }
    };
  }
  void wait_for_round() const {
    for (int i = 0; i < 2000 && rounds.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  }
  void wait_until_held() const {
    for (int i = 0; i < 2000 && !held.load(); ++i) std::this_thread::sleep_for(1ms);
  }
};

// A wake that came: generous, so that a slow (sanitized, loaded) machine
// passes; a lost wake never comes at all.
constexpr std::chrono::milliseconds kPromptly = std::chrono::seconds(5);

// Waits up to `limit` for `done`; gives how long it took.
template <class Done>
std::chrono::steady_clock::duration time_until(Done done, std::chrono::milliseconds limit = 10s) {
  const auto start = std::chrono::steady_clock::now();
  while (!done() && std::chrono::steady_clock::now() - start < limit) std::this_thread::sleep_for(100us);
  return std::chrono::steady_clock::now() - start;
}

TEST(MaterialThread, SleepsWhileIdleAndWakesPromptlyForWork) {
  DrainProbe probe;
  auto thread = start_material_thread(probe.drain());
  ASSERT_NE(thread, nullptr);
  probe.wait_for_round();
  ASSERT_GT(probe.rounds.load(), 0);
  // Let the start-up's rounds settle, then count over an idle stretch.
  std::this_thread::sleep_for(20ms);
  const std::uint64_t wakes = material_worker_wakes();
  const int rounds = probe.rounds.load();
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(material_worker_wakes() - wakes, 1u);
  EXPECT_LE(probe.rounds.load() - rounds, 1);

  // Each way work reaches it wakes it.
  const std::shared_ptr<MaterialChannel>& channel = thread->channel();
  SoundDocument retired = std::make_shared<const nlohmann::json>(7);
  const std::weak_ptr<const nlohmann::json> retired_watch = retired;
  ASSERT_TRUE(channel->retire(retired));
  EXPECT_LT(time_until([&] { return retired_watch.expired(); }), kPromptly);

  const int before_wake = probe.rounds.load();
  MaterialChannel::wake();
  EXPECT_LT(time_until([&] { return probe.rounds.load() > before_wake; }), kPromptly);

  SoundDocument offered = std::make_shared<const nlohmann::json>(8);
  const std::weak_ptr<const nlohmann::json> offered_watch = offered;
  ASSERT_EQ(channel->offer(offered), MaterialChannel::Offer::Accepted);
  EXPECT_LT(time_until([&] { return offered_watch.expired(); }), kPromptly);
}

TEST(MaterialThread, TwoOwnersShareOneWorkerWhichEndsWithTheLast) {
  ASSERT_EQ(material_threads_running(), 0u);
  std::atomic<std::thread::id> first_on;
  std::atomic<std::thread::id> second_on;
  std::atomic<int> first_rounds{0};
  std::atomic<int> second_rounds{0};
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = token;
  auto first = start_material_thread([&, token] {
    first_on = std::this_thread::get_id();
    ++first_rounds;
  });
  auto second = start_material_thread([&, token] {
    second_on = std::this_thread::get_id();
    ++second_rounds;
  });
  token.reset();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(material_threads_running(), 1u);
  time_until([&] { return first_rounds.load() > 0 && second_rounds.load() > 0; });
  ASSERT_GT(first_rounds.load(), 0);
  ASSERT_GT(second_rounds.load(), 0);
  EXPECT_EQ(first_on.load(), second_on.load());
  EXPECT_NE(first_on.load(), std::this_thread::get_id());

  // The first going leaves the worker serving the second, whose channel
  // still works.
  const std::shared_ptr<MaterialChannel> first_channel = first->channel();
  first.reset();
  EXPECT_EQ(material_threads_running(), 1u);
  SoundDocument document = std::make_shared<const nlohmann::json>(9);
  EXPECT_EQ(first_channel->offer(document), MaterialChannel::Offer::Closed);
  const int rounds = second_rounds.load();
  MaterialChannel::wake();
  EXPECT_LT(time_until([&] { return second_rounds.load() > rounds; }), kPromptly);

  // The last going ends the worker: joined, holding nothing.
  second.reset();
  EXPECT_EQ(material_threads_running(), 0u);
  EXPECT_TRUE(watch.expired());

  // A later owner starts a fresh one.
  DrainProbe probe;
  auto third = start_material_thread(probe.drain());
  ASSERT_NE(third, nullptr);
  probe.wait_for_round();
  EXPECT_GT(probe.rounds.load(), 0);
  EXPECT_EQ(material_threads_running(), 1u);
  third.reset();
  EXPECT_EQ(material_threads_running(), 0u);
}

TEST(MaterialThread, AnOwnerEndingWithWorkQueuedHasItFreedAndLeavesTheOthersServed) {
  DrainProbe staying;
  auto other = start_material_thread(staying.drain());
  ASSERT_NE(other, nullptr);
  for (int round = 0; round < 50; ++round) {
    auto thread = start_material_thread(nullptr);
    ASSERT_NE(thread, nullptr);
    SoundDocument offered = std::make_shared<const nlohmann::json>(round);
    SoundDocument retired = std::make_shared<const nlohmann::json>(-round);
    const std::weak_ptr<const nlohmann::json> offered_watch = offered;
    const std::weak_ptr<const nlohmann::json> retired_watch = retired;
    ASSERT_EQ(thread->channel()->offer(offered), MaterialChannel::Offer::Accepted);
    ASSERT_TRUE(thread->channel()->retire(retired));
    thread.reset();
    EXPECT_TRUE(offered_watch.expired());
    EXPECT_TRUE(retired_watch.expired());
  }
  EXPECT_EQ(material_threads_running(), 1u);
  const int rounds = staying.rounds.load();
  MaterialChannel::wake();
  EXPECT_LT(time_until([&] { return staying.rounds.load() > rounds; }), kPromptly);
  other.reset();
  EXPECT_TRUE(staying.watch.expired());
  EXPECT_EQ(material_threads_running(), 0u);
}

TEST(MaterialThread, EndingTheOwnerJoinsTheThread) {
  const std::size_t before = material_threads_running();
  DrainProbe probe;
  auto thread = start_material_thread(probe.drain());
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(material_threads_running(), before + 1);
  probe.wait_for_round();
  ASSERT_GT(probe.rounds.load(), 0);
  const std::shared_ptr<MaterialChannel> channel = thread->channel();
  thread.reset();
  // Joined: the thread's function has let go of all it held, and it is no
  // longer listed.
  EXPECT_TRUE(probe.watch.expired());
  EXPECT_EQ(material_threads_running(), 0u);
  SoundDocument document = std::make_shared<const nlohmann::json>(1);
  EXPECT_EQ(channel->offer(document), MaterialChannel::Offer::Closed);
}

TEST(MaterialThread, AnOwnerWaitsNoLongerThanItsBoundAndTheModulesExitJoinsWhatIsLeft) {
  const std::size_t before = material_threads_running();
  DrainProbe probe;
  probe.hold = true;
  auto thread = start_material_thread(probe.drain(), 50ms);
  ASSERT_NE(thread, nullptr);
  probe.wait_until_held();
  ASSERT_TRUE(probe.held.load());

  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 50ms);
  EXPECT_LT(waited, 1s);
  // Still in its round, and still listed for the module's exit.
  EXPECT_FALSE(probe.watch.expired());
  EXPECT_EQ(material_threads_running(), before + 1);

  // The module's exit, too, waits no longer than it is told to.
  EXPECT_EQ(stop_material_threads(20ms), before + 1);
  probe.hold = false;
  EXPECT_EQ(stop_material_threads(5s), 0u);
  EXPECT_TRUE(probe.watch.expired());
  EXPECT_EQ(material_threads_running(), 0u);
}

TEST(MaterialThread, TheModulesExitStopsAThreadWhoseOwnerIsStillThere) {
  DrainProbe probe;
  auto thread = start_material_thread(probe.drain());
  ASSERT_NE(thread, nullptr);
  probe.wait_for_round();
  EXPECT_EQ(stop_material_threads(5s), 0u);
  EXPECT_TRUE(probe.watch.expired());
  EXPECT_EQ(material_threads_running(), 0u);
  SoundDocument document = std::make_shared<const nlohmann::json>(2);
  EXPECT_EQ(thread->channel()->offer(document), MaterialChannel::Offer::Closed);
  // The owner, going later, finds nothing left to wait for.
  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace norb44
