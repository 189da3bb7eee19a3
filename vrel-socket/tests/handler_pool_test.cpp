#include "vrel-socket/handler_pool.h"

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vrel-socket/tests/log_capture.h"

namespace vrel {
namespace {

using namespace std::chrono_literals;

TEST(HandlerPool, AJobsExceptionIsLoggedAndTheThreadsGoOn) {
  testing::LogCapture log;
  std::atomic<int> ran{0};
  {
    // The pool adds a thread when none is idle, so the jobs may run side by
    // side: the log lines come in either order.
    HandlerPool pool(1);
    pool.post([] { throw std::runtime_error("lost the engine"); });
    pool.post([] { throw 7; });
    pool.post([&] { ++ran; });
    for (int i = 0; i < 400 && ran.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ran.load(), 1);
  const auto lines = log.with_message("vrel socket: a handler job failed");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].level, common::LogLevel::Error);
  EXPECT_EQ(lines[0].target, "vrel_socket");
  std::multiset<std::string> errors;
  for (const auto& line : lines) errors.insert(line.fields.at("error"));
  EXPECT_EQ(errors, (std::multiset<std::string>{"internal: an unknown exception", "internal: lost the engine"}));
}

}  // namespace
}  // namespace vrel
