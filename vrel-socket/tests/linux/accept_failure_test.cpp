#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "vrel-socket/server.h"
#include "vrel-socket/tests/linux/no_descriptors.h"
#include "vrel-socket/tests/log_capture.h"

namespace vrel {
namespace {

using namespace std::chrono_literals;

// Puts the soft limit of descriptors at the lowest free one while alive, so
// the server's next accept fails, and gives the old limit back after.
class NoNewDescriptors {
 public:
  NoNewDescriptors() {
    ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    const int lowest_free = dup(0);
    if (!ok_ || lowest_free < 0) {
      ok_ = false;
      return;
    }
    close(lowest_free);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~NoNewDescriptors() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoNewDescriptors(const NoNewDescriptors&) = delete;
  NoNewDescriptors& operator=(const NoNewDescriptors&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// An accept has no request behind it: the system's error is the line's
// `error`, never an `origin` someone would read as a client's.
TEST(VrelServer, AFailedAcceptIsLoggedWithTheSystemsErrorNotAsAnOrigin) {
  if (testing::kSanitizedBuild) GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own";
  testing::LogCapture log;
  SocketSettings settings;
  settings.token = "t";
  auto started = VrelServer::start(std::move(settings), std::make_shared<NamespaceRouter>(),
                                   [](const std::vector<HeldGesture>&) {});
  ASSERT_TRUE(started.has_value());
  const std::uint16_t port = (*started)->port();

  // The client's descriptor exists before the limit falls; the kernel
  // completes its handshake into the listener's backlog, where the
  // server's accept then finds no descriptor to give it.
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<testing::LogCapture::Event> lines;
  {
    NoNewDescriptors limit;
    ASSERT_TRUE(limit.ok());
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (auto waited = 0ms; waited < 5s && lines.empty(); waited += 10ms) {
      std::this_thread::sleep_for(10ms);
      lines = log.with_message(kRefusalMessage);
    }
  }
  close(client);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].fields.at("reason"), "accept failed");
  EXPECT_EQ(lines[0].fields.count("origin"), 0U) << lines[0].line;
  ASSERT_EQ(lines[0].fields.count("error"), 1U) << lines[0].line;
  EXPECT_NE(lines[0].fields.at("error"), "");
}

}  // namespace
}  // namespace vrel
