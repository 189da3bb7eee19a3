#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "vrel-socket/server.h"
#include "vrel-socket/testing/test_client.h"

namespace vrel {
namespace {

std::optional<std::uint16_t> port_of(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  const int result = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                          : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  if (result != 0 || address.sin_family != AF_INET) return std::nullopt;
  return ntohs(address.sin_port);
}

// The server's end of the connection from `client_port`, found among this
// process's descriptors: the server runs in the test.
std::optional<int> server_side(std::uint16_t server_port, std::uint16_t client_port) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return std::nullopt;
  std::optional<int> found;
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    if (port_of(fd, false) == server_port && port_of(fd, true) == client_port) found = fd;
  }
  closedir(fds);
  return found;
}

// An event written just before a reply must not hold the reply back until
// the editor acknowledges the event.
TEST(VrelServer, ConnectionsSendEachFrameWithoutWaiting) {
  SocketSettings settings;
  settings.token = "t";
  auto started = VrelServer::start(std::move(settings), std::make_shared<NamespaceRouter>(),
                                   [](const std::vector<HeldGesture>&) {});
  ASSERT_TRUE(started.has_value());
  const std::uint16_t port = (*started)->port();

  testing::TestClient client(port, "/trelk?token=t");

  const std::optional<int> fd = server_side(port, client.local_port());
  ASSERT_TRUE(fd.has_value());
  int no_delay = 0;
  socklen_t size = sizeof no_delay;
  ASSERT_EQ(getsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size), 0);
  EXPECT_NE(no_delay, 0);
}

}  // namespace
}  // namespace vrel
