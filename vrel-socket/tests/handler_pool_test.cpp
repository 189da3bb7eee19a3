#include "vrel-socket/handler_pool.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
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
    // One thread, so the jobs after the throwing ones run on the thread that
    // saw the exceptions.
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
  EXPECT_EQ(lines[0].fields.at("error"), "internal: lost the engine");
  EXPECT_EQ(lines[1].fields.at("error"), "internal: an unknown exception");
}

}  // namespace
}  // namespace vrel
