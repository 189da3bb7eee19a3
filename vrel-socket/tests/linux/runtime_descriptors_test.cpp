#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vrel-socket/runtime.h"
#include "vrel-socket/server.h"
#include "vrel-socket/tests/linux/no_descriptors.h"

namespace vrel {
namespace {

// In a child process, whose descriptor limit the test may lower for good.
TEST(SocketRuntimeDeathTest, WithoutDescriptorsTheStartFailsWithTheCauseInsteadOfThrowing) {
  if (testing::kSanitizedBuild) GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own";
  EXPECT_EXIT(
      {
        testing::forbid_new_descriptors();
        auto runtime = SocketRuntime::start(kIoThreads, kThreadName);
        if (runtime) std::_Exit(1);
        std::fprintf(stderr, "start failed: %s\n", runtime.error().c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "start failed: .*Too many open files");
}

}  // namespace
}  // namespace vrel
