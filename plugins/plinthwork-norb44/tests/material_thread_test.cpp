// The materials workers: one per audio object, asleep while it has no
// work, never held up by another's, and ended by their owner, with a
// bounded wait, or by the module's exit.

#include "plugins/plinthwork-norb44/material_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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

  for (const bool prompt : {false, true}) {
    SCOPED_TRACE(prompt ? "a prompt wake" : "a wake");
    const int before_wake = probe.rounds.load();
    if (prompt) {
      channel->wake_promptly();
    } else {
      channel->wake();
    }
    EXPECT_LT(time_until([&] { return probe.rounds.load() > before_wake; }), kPromptly);
  }

  SoundDocument offered = std::make_shared<const nlohmann::json>(8);
  const std::weak_ptr<const nlohmann::json> offered_watch = offered;
  ASSERT_EQ(channel->offer(offered), MaterialChannel::Offer::Accepted);
  EXPECT_LT(time_until([&] { return offered_watch.expired(); }), kPromptly);
}

// How long an owner's work may wait behind the others' at most: a round
// of another owner that does not end (a load waiting on files, a long
// table build) must not hold it at all.
constexpr std::chrono::milliseconds kOthersBound{100};

// Many owners, one of them in a round that does not end until the test
// lets it, the others' rounds each a few milliseconds long: every other
// owner's offered document still has its record published, and its drain
// run, within the bound.
TEST(MaterialThread, AnOwnersRoundThatDoesNotEndDelaysNoOtherOwnersWork) {
  constexpr int kOwners = 16;
  DrainProbe stuck;
  auto stuck_thread = start_material_thread(stuck.drain());
  ASSERT_NE(stuck_thread, nullptr);
  std::vector<std::unique_ptr<DrainProbe>> probes;
  std::vector<std::unique_ptr<MaterialThread>> threads;
  for (int k = 1; k < kOwners; ++k) {
    probes.push_back(std::make_unique<DrainProbe>());
    DrainProbe& probe = *probes.back();
    threads.push_back(start_material_thread([&probe, inner = probe.drain()] {
      std::this_thread::sleep_for(2ms);
      inner();
    }));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (const auto& probe : probes) probe->wait_for_round();
  stuck.wait_for_round();

  stuck.hold = true;
  const int stuck_rounds = stuck.rounds.load() + 1;
  SoundDocument first = std::make_shared<const nlohmann::json>(nlohmann::json::object());
  ASSERT_EQ(stuck_thread->channel()->offer(first), MaterialChannel::Offer::Accepted);
  stuck.wait_until_held();
  ASSERT_TRUE(stuck.held.load());

  for (std::size_t k = 0; k < threads.size(); ++k) {
    SCOPED_TRACE(k + 1);
    const std::shared_ptr<MaterialChannel>& channel = threads[k]->channel();
    const int rounds = probes[k]->rounds.load();
    SoundDocument document = std::make_shared<const nlohmann::json>(nlohmann::json::object());
    ASSERT_EQ(channel->offer(document), MaterialChannel::Offer::Accepted);
    SoundRecord record;
    const auto waited = time_until(
        [&] {
          if (record == nullptr) record = channel->take_record();
          return record != nullptr && probes[k]->rounds.load() > rounds;
        },
        1s);
    EXPECT_LT(waited, kOthersBound);
    EXPECT_NE(record, nullptr);
  }
  // Still in the same round all along.
  EXPECT_TRUE(stuck.held.load());
  EXPECT_EQ(stuck.rounds.load(), stuck_rounds);
  stuck.hold = false;
}

// However often it is woken, a worker's rounds start at least the spacing
// apart, so that an automated control's records are drained a few blocks
// at a time; a prompt wake is not held to the spacing. Each wake here
// comes once the round before it has ended.
TEST(MaterialThread, RoundsKeepTheirSpacingButForPromptWakes) {
  EXPECT_EQ(kMaterialRoundSpacing, 20ms);
  DrainProbe probe;
  auto thread = start_material_thread(probe.drain());
  ASSERT_NE(thread, nullptr);
  probe.wait_for_round();
  MaterialChannel& channel = *thread->channel();
  constexpr int kWakes = 20;
  for (const bool prompt : {false, true}) {
    SCOPED_TRACE(prompt ? "prompt wakes" : "wakes");
    std::this_thread::sleep_for(kMaterialRoundSpacing);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kWakes; ++i) {
      const int rounds = probe.rounds.load();
      if (prompt) {
        channel.wake_promptly();
      } else {
        channel.wake();
      }
      ASSERT_LT(time_until([&] { return probe.rounds.load() > rounds; }), kPromptly);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    if (prompt) {
      EXPECT_LT(took, (kWakes - 1) * kMaterialRoundSpacing);
    } else {
      EXPECT_GE(took, (kWakes - 1) * kMaterialRoundSpacing);
    }
  }

  // Wakes far closer together than the spacing fold into spaced rounds.
  const int rounds = probe.rounds.load();
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 300ms) {
    channel.wake();
    std::this_thread::sleep_for(200us);
  }
  // Read before the time, so that every round counted began within it.
  const int served = probe.rounds.load() - rounds;
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LE(served, took / kMaterialRoundSpacing + 1);
  EXPECT_GE(served, 3);
}

TEST(MaterialThread, TwoOwnersHaveAWorkerEachWhichEndsWithItsOwner) {
  ASSERT_EQ(material_threads_running(), 0u);
  std::atomic<std::thread::id> first_on;
  std::atomic<std::thread::id> second_on;
  std::atomic<int> first_rounds{0};
  std::atomic<int> second_rounds{0};
  auto first_token = std::make_shared<int>(0);
  auto second_token = std::make_shared<int>(0);
  const std::weak_ptr<int> first_watch = first_token;
  const std::weak_ptr<int> second_watch = second_token;
  auto first = start_material_thread([&, token = std::exchange(first_token, nullptr)] {
    first_on = std::this_thread::get_id();
    ++first_rounds;
  });
  auto second = start_material_thread([&, token = std::exchange(second_token, nullptr)] {
    second_on = std::this_thread::get_id();
    ++second_rounds;
  });
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(material_threads_running(), 2u);
  time_until([&] { return first_rounds.load() > 0 && second_rounds.load() > 0; });
  ASSERT_GT(first_rounds.load(), 0);
  ASSERT_GT(second_rounds.load(), 0);
  EXPECT_NE(first_on.load(), second_on.load());
  EXPECT_NE(first_on.load(), std::this_thread::get_id());
  EXPECT_NE(second_on.load(), std::this_thread::get_id());

  // A wake reaches its own worker only: an owner with nothing to do sleeps
  // through the other's work.
  std::this_thread::sleep_for(20ms);
  const int first_idle = first_rounds.load();
  for (int i = 0; i < 5; ++i) {
    const int rounds = second_rounds.load();
    second->channel()->wake_promptly();
    EXPECT_LT(time_until([&] { return second_rounds.load() > rounds; }), kPromptly);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(first_rounds.load(), first_idle);

  // The first going ends its worker, joined and holding nothing, and
  // leaves the second's serving it.
  const std::shared_ptr<MaterialChannel> first_channel = first->channel();
  first.reset();
  EXPECT_EQ(material_threads_running(), 1u);
  EXPECT_TRUE(first_watch.expired());
  EXPECT_FALSE(second_watch.expired());
  SoundDocument document = std::make_shared<const nlohmann::json>(9);
  EXPECT_EQ(first_channel->offer(document), MaterialChannel::Offer::Closed);
  const int rounds = second_rounds.load();
  second->channel()->wake();
  EXPECT_LT(time_until([&] { return second_rounds.load() > rounds; }), kPromptly);

  second.reset();
  EXPECT_EQ(material_threads_running(), 0u);
  EXPECT_TRUE(second_watch.expired());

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
  other->channel()->wake();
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
