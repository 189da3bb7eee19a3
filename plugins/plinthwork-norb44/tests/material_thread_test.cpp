// Ending the materials thread: by its owner, with a bounded wait, and by
// the module's exit.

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
