#include "common/channel.h"
#include "common/once.h"
#include "common/poison_mutex.h"
#include "common/poison_shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- PoisonMutex -----------------------------------------------------------

struct Account {
  int debit = 0;
  int credit = 0;
};

// Leaves the account half-updated by throwing between the two writes.
void failing_transfer(common::PoisonMutex<Account>& account) {
  auto guard = account.lock();
  guard->debit += 10;
  throw std::runtime_error("transfer failed");
}

TEST(PoisonMutex, NormalUnlockDoesNotPoison) {
  common::PoisonMutex<Account> account;
  {
    auto guard = account.lock();
    EXPECT_FALSE(guard.was_poisoned());
    guard->debit = 5;
    guard->credit = 5;
  }
  EXPECT_FALSE(account.is_poisoned());
  auto guard = account.lock();
  EXPECT_FALSE(guard.was_poisoned());
  EXPECT_EQ(guard->debit, 5);
}

TEST(PoisonMutex, ExceptionEscapingWhileHeldPoisonsUntilCleared) {
  common::PoisonMutex<Account> account;
  EXPECT_THROW(failing_transfer(account), std::runtime_error);
  EXPECT_TRUE(account.is_poisoned());
  {
    // Still usable, and the holder sees the half-done state it must judge.
    auto guard = account.lock();
    EXPECT_TRUE(guard.was_poisoned());
    EXPECT_EQ(guard->debit, 10);
    EXPECT_EQ(guard->credit, 0);
    guard->debit = 0;
  }
  EXPECT_TRUE(account.is_poisoned());  // a clean unlock does not heal it
  account.clear_poison();
  EXPECT_FALSE(account.is_poisoned());
  EXPECT_FALSE(account.lock().was_poisoned());
}

TEST(PoisonMutex, ExceptionsThatDoNotPassTheGuardLeaveItClean) {
  common::PoisonMutex<int> value(1);
  {
    auto guard = value.lock();
    try {
      throw std::runtime_error("handled inside");
    } catch (const std::runtime_error&) {
      *guard = 2;
    }
  }
  EXPECT_FALSE(value.is_poisoned());

  // A lock taken and released by a destructor that runs during unwinding is
  // not what the exception interrupted.
  struct LocksOnDestruction {
    common::PoisonMutex<int>* mutex;
    ~LocksOnDestruction() { *mutex->lock() = 3; }
  };
  try {
    LocksOnDestruction cleanup{&value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_poisoned());
  EXPECT_EQ(*value.lock(), 3);
}

TEST(PoisonMutex, TryLockFailsOnlyWhileHeld) {
  common::PoisonMutex<Account> account;
  EXPECT_THROW(failing_transfer(account), std::runtime_error);
  {
    auto held = account.lock();
    bool other_got_it = true;
    std::thread([&] { other_got_it = account.try_lock().has_value(); }).join();
    EXPECT_FALSE(other_got_it);
  }
  auto guard = account.try_lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_TRUE(guard->was_poisoned());
  EXPECT_EQ(guard->get().debit, 10);
}

TEST(PoisonMutex, BlockingLocksAreCountedOnlyOnAMarkedThread) {
  common::PoisonMutex<int> value(0);
  const std::uint64_t start = common::audio_thread_blocking_locks();
  { auto unmarked = value.lock(); }
  EXPECT_EQ(common::audio_thread_blocking_locks(), start);
  EXPECT_FALSE(common::on_audio_thread());
  {
    common::AudioThreadScope audio;
    EXPECT_TRUE(common::on_audio_thread());
    { auto tried = value.try_lock(); ASSERT_TRUE(tried.has_value()); }
    EXPECT_EQ(common::audio_thread_blocking_locks(), start);
    {
      common::AudioThreadScope nested;
      auto waited = value.lock();
    }
    // The inner scope's end leaves the outer mark in place.
    EXPECT_TRUE(common::on_audio_thread());
    { auto waited = value.lock(); }
    EXPECT_EQ(common::audio_thread_blocking_locks(), start + 2);
    // Another thread is not marked by this one's scope.
    std::thread([&] { auto other = value.lock(); }).join();
    EXPECT_EQ(common::audio_thread_blocking_locks(), start + 2);
  }
  EXPECT_FALSE(common::on_audio_thread());
  { auto after = value.lock(); }
  EXPECT_EQ(common::audio_thread_blocking_locks(), start + 2);
}

// ---- PoisonSharedMutex -----------------------------------------------------

TEST(PoisonSharedMutex, OnlyAWriterLeavingThroughAnExceptionPoisons) {
  common::PoisonSharedMutex<Account> account;
  try {
    auto reader = account.read();
    throw std::runtime_error("reader gives up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(account.is_poisoned());
  try {
    auto writer = account.write();
    writer->debit = 10;
    throw std::runtime_error("half a transfer");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(account.is_poisoned());
  // The value is still handed over, as it stands.
  {
    auto reader = account.read();
    EXPECT_TRUE(reader.was_poisoned());
    EXPECT_EQ(reader->debit, 10);
  }
  account.clear_poison();
  EXPECT_FALSE(account.write().was_poisoned());
}

TEST(PoisonSharedMutex, ReadersShareAndAreCountedOnAMarkedThread) {
  common::PoisonSharedMutex<int> value(5);
  const std::uint64_t start = common::audio_thread_blocking_locks();
  {
    auto first = value.read();
    // A second reader gets in while the first holds the lock.
    int seen = 0;
    std::thread([&] { seen = *value.read(); }).join();
    EXPECT_EQ(seen, 5);
  }
  EXPECT_EQ(common::audio_thread_blocking_locks(), start);
  {
    common::AudioThreadScope audio;
    { auto reader = value.read(); }
    { auto writer = value.write(); }
  }
  EXPECT_EQ(common::audio_thread_blocking_locks(), start + 2);
}

// ---- BoundedChannel --------------------------------------------------------

TEST(BoundedChannel, CapacityIsAPowerOfTwoOfAtLeastTwo) {
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 2}, {1, 2}, {2, 2}, {3, 4}, {8, 8}, {9, 16}, {1000, 1024}};
  for (auto [asked, expected] : cases) {
    EXPECT_EQ(common::BoundedChannel<int>(asked).capacity(), expected) << asked;
  }
}

TEST(BoundedChannel, FullAndEmptyOverManyLaps) {
  common::BoundedChannel<std::unique_ptr<int>> channel(4);
  EXPECT_EQ(channel.try_recv(), std::nullopt);
  int next_sent = 0;
  int next_received = 0;
  // Fill up and drain several times so that the sequence numbers wrap the
  // ring repeatedly; FIFO order must hold throughout.
  for (int lap = 0; lap < 5; ++lap) {
    for (std::size_t i = 0; i < channel.capacity(); ++i) {
      ASSERT_TRUE(channel.try_send(std::make_unique<int>(next_sent++)));
    }
    auto refused = std::make_unique<int>(-1);
    EXPECT_FALSE(channel.try_send(std::move(refused)));
    ASSERT_NE(refused, nullptr);  // a refused item stays with the sender
    EXPECT_EQ(*refused, -1);

    for (std::size_t i = 0; i < channel.capacity(); ++i) {
      auto item = channel.try_recv();
      ASSERT_TRUE(item.has_value());
      EXPECT_EQ(**item, next_received++);
    }
    EXPECT_EQ(channel.try_recv(), std::nullopt);

    // Half-full phases shift where the ring's ends meet.
    ASSERT_TRUE(channel.try_send(std::make_unique<int>(next_sent++)));
    EXPECT_EQ(**channel.try_recv(), next_received++);
  }
}

TEST(BoundedChannel, DestroysItemsLeftInside) {
  auto tracked = std::make_shared<int>(0);
  {
    common::BoundedChannel<std::shared_ptr<int>> channel(8);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel.try_send(std::shared_ptr<int>(tracked)));
    (void)channel.try_recv();
    EXPECT_EQ(tracked.use_count(), 3);
  }
  EXPECT_EQ(tracked.use_count(), 1);
}

struct ThreadCounts {
  int producers;
  int consumers;
};

class BoundedChannelThreads : public ::testing::TestWithParam<ThreadCounts> {};

TEST_P(BoundedChannelThreads, EveryItemArrivesExactlyOnce) {
  constexpr int kPerProducer = 20000;
  const auto [producers, consumers] = GetParam();
  const int total = producers * kPerProducer;
  // A small ring keeps both ends busy with "full" and "empty".
  common::BoundedChannel<int> channel(8);
  std::vector<std::atomic<int>> seen(static_cast<std::size_t>(total));
  std::atomic<int> received{0};
  std::vector<std::vector<int>> order(static_cast<std::size_t>(consumers));

  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        int item = p * kPerProducer + i;
        while (!channel.try_send(std::move(item))) std::this_thread::yield();
      }
    });
  }
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&, c] {
      while (received.load() < total) {
        if (auto item = channel.try_recv()) {
          seen[static_cast<std::size_t>(*item)].fetch_add(1);
          order[static_cast<std::size_t>(c)].push_back(*item);
          received.fetch_add(1);
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(received.load(), total);
  int wrong = 0;
  for (const auto& count : seen) wrong += count.load() != 1;
  EXPECT_EQ(wrong, 0);
  // Each consumer sees each producer's items in the order they were sent.
  for (const auto& got : order) {
    std::vector<int> last(static_cast<std::size_t>(producers), -1);
    for (int item : got) {
      int& previous = last[static_cast<std::size_t>(item / kPerProducer)];
      EXPECT_LT(previous, item);
      previous = item;
    }
  }
  EXPECT_EQ(channel.try_recv(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Counts, BoundedChannelThreads,
                         ::testing::Values(ThreadCounts{4, 1}, ThreadCounts{4, 4}),
                         [](const auto& param_info) {
                           return std::to_string(param_info.param.producers) + "to" +
                                  std::to_string(param_info.param.consumers);
                         });

// ---- OnceCell ----------------------------------------------------------------

TEST(OnceCell, MakesTheValueOnce) {
  common::OnceCell<std::string> cell;
  EXPECT_EQ(cell.get(), nullptr);
  const std::string& value = cell.get_or_init([] { return std::string("first"); });
  EXPECT_EQ(value, "first");
  EXPECT_EQ(&cell.get_or_init([]() -> std::string { throw std::logic_error("made twice"); }), &value);
  EXPECT_EQ(cell.get(), &value);
}

TEST(OnceCell, RacingThreadsShareOneMake) {
  common::OnceCell<int> cell;
  std::atomic<int> makes{0};
  std::atomic<bool> go{false};
  std::vector<const int*> results(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      results[t] = &cell.get_or_init([&] {
        makes.fetch_add(1);
        // Long enough that the others arrive while the value is being made.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 42;
      });
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(makes.load(), 1);
  for (const int* result : results) {
    ASSERT_EQ(result, cell.get());
    EXPECT_EQ(*result, 42);
  }
}

TEST(OnceCell, FailedMakeIsTheOneRun) {
  common::OnceCell<int> cell;
  EXPECT_THROW(cell.get_or_init([]() -> int { throw std::runtime_error("no value"); }), std::runtime_error);
  EXPECT_EQ(cell.get(), nullptr);
  bool made_again = false;
  EXPECT_THROW(cell.get_or_init([&] {
    made_again = true;
    return 7;
  }),
               std::runtime_error);
  EXPECT_FALSE(made_again);
  EXPECT_EQ(cell.get(), nullptr);
}

}  // namespace
