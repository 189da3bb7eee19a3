#include "host/ui_jobs.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/log_capture.h"

#ifdef _WIN32
// Only the test thread's message loop needs the system's own calls (the
// code under test reaches the window through platform/); this file builds
// on its own so that no other test sees the header's macros.
#include <windows.h>
#endif

namespace host {
namespace {

// The queue is the process's: every test starts from an empty one.
class UiJobsTest : public ::testing::Test {
 protected:
  UiJobsTest() { run_ui_jobs(); }
  ~UiJobsTest() override { run_ui_jobs(); }
};

TEST_F(UiJobsTest, JobsFromSeveralThreadsRunInTheOrderTheyEnteredTheQueue) {
  constexpr int kPerThread = 500;
  std::mutex entering;
  std::vector<int> entered;
  std::vector<int> ran;
  const auto poster = [&](int first) {
    for (int i = first; i < first + kPerThread; ++i) {
      // Held across the post, so that `entered` is the queue's own order.
      std::lock_guard<std::mutex> hold(entering);
      entered.push_back(i);
      post_ui_job([&ran, i] { ran.push_back(i); });
    }
  };
  std::thread one(poster, 0);
  std::thread two(poster, kPerThread);
  one.join();
  two.join();
  EXPECT_TRUE(ran.empty());  // nothing runs until the UI thread drains
  EXPECT_EQ(run_ui_jobs(), static_cast<std::size_t>(2 * kPerThread));
  EXPECT_EQ(ran, entered);
}

TEST_F(UiJobsTest, AJobPostedByAJobRunsInTheSameDrainAfterThoseQueuedBefore) {
  std::vector<std::string> ran;
  post_ui_job([&ran] {
    ran.push_back("first");
    post_ui_job([&ran] { ran.push_back("posted by first"); });
  });
  post_ui_job([&ran] { ran.push_back("second"); });
  EXPECT_EQ(run_ui_jobs(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
  EXPECT_EQ(run_ui_jobs(), 0u);
}

TEST_F(UiJobsTest, AFailingJobDoesNotStopTheJobsAfterIt) {
  testing::LogCapture log;
  std::vector<int> ran;
  post_ui_job([] { throw std::runtime_error("the host went away"); });
  post_ui_job([&ran] { ran.push_back(1); });
  post_ui_job([] { throw 7; });
  post_ui_job([&ran] { ran.push_back(2); });
  EXPECT_EQ(run_ui_jobs(), 4u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(log.with_message("a UI job failed").size(), 2u);
}

TEST_F(UiJobsTest, RunningAJobConsumesItWithWhatItHolds) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  post_ui_job([held = std::move(held)] { ++*held; });
  EXPECT_FALSE(watch.expired());  // waits with the job
  EXPECT_EQ(run_ui_jobs(), 1u);
  EXPECT_TRUE(watch.expired());  // released once run
}

#ifdef _WIN32

// Dispatches the test thread's messages, as a host's UI thread does, until
// `done` answers true or five seconds pass.
template <class Done>
bool pump_messages_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(UiJobsTest, JobsWaitingWhenTheWindowIsMadeRunOnceItIsWoken) {
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) post_ui_job([&ran, i] { ran.push_back(i); });
  ui_pump_attach();
  EXPECT_TRUE(ran.empty());  // the wake-up is a message; nothing runs inline
  ASSERT_TRUE(pump_messages_until([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(UiJobsTest, AJobPostedOnAnotherThreadRunsOnTheWindowsThroughItsMessage) {
  ui_pump_attach();
  ASSERT_TRUE(pump_messages_until([] { return true; }));
  std::vector<std::thread::id> ran_on;
  std::thread worker([&ran_on] { post_ui_job([&ran_on] { ran_on.push_back(std::this_thread::get_id()); }); });
  worker.join();
  ASSERT_TRUE(pump_messages_until([&] { return !ran_on.empty(); }));
  ASSERT_EQ(ran_on.size(), 1u);
  EXPECT_EQ(ran_on[0], std::this_thread::get_id());
}

#endif

}  // namespace
}  // namespace host
