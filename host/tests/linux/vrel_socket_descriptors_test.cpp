// A process out of descriptors cannot start the socket; the start says that
// its runtime could not be made, with the cause, as a failure like any other.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/vrel_socket.h"
#include "vrel-socket/tests/linux/no_descriptors.h"

namespace host::vrel_socket_descriptors_tests {

// In a child process, whose descriptor limit the test may lower for good.
TEST(VrelSocketStartDeathTest, WithoutDescriptorsTheStartNamesTheRuntimeAndTheCause) {
  if (vrel::testing::kSanitizedBuild) GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own";
  EXPECT_EXIT(
      {
        vrel::testing::forbid_new_descriptors();
        auto started = VrelSocketStart("127.0.0.1", 0);
        if (started) std::_Exit(1);
        std::fprintf(stderr, "[%s]\n", started.error().c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[asio runtime for the Vrel socket: .*Too many open files.*\\]");
}

}  // namespace host::vrel_socket_descriptors_tests
