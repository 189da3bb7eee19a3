#pragma once
// The control socket's server: a WebSocket endpoint at /trelk on
// 127.0.0.1, on its own I/O threads, with the router's handlers on a pool
// of their own. It runs for the life of the process; stopping exists for
// the tests and the test server.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "vrel-socket/held_gestures.h"
#include "vrel-socket/refusal_log.h"
#include "vrel-socket/router.h"
#include "vrel-socket/socket_settings.h"

namespace vrel {

// Every thread of the socket carries this name.
inline constexpr std::string_view kThreadName = "trelk-plugin-vrel";
inline constexpr std::size_t kIoThreads = 2;
// Handler threads at start; more join while every one is busy.
inline constexpr std::size_t kHandlerThreads = 2;

// Noted when a command outlives its deadline.
inline constexpr std::string_view kReasonCommandDeadline = "command deadline";

class HandlerPool;

// What every task of the server shares.
struct SocketShared {
  SocketSettings settings;
  std::shared_ptr<NamespaceRouter> router;
  std::shared_ptr<std::atomic<std::size_t>> open_connections;
  ReleaseHook release_hook;
  RefusalLog refusal_log;
  std::shared_ptr<HandlerPool> handlers;
};

class VrelServer {
 public:
  // Binds 127.0.0.1 at settings.port (0: the system picks) and serves. The
  // settings' port becomes the bound one, which the Host check compares.
  static std::expected<std::unique_ptr<VrelServer>, std::string> start(SocketSettings settings,
                                                                      std::shared_ptr<NamespaceRouter> router,
                                                                      ReleaseHook release_hook);
  ~VrelServer();
  VrelServer(const VrelServer&) = delete;
  VrelServer& operator=(const VrelServer&) = delete;

  std::uint16_t port() const;
  // The ConnectionSlots taken now.
  std::size_t open_connections() const;
  const std::shared_ptr<SocketShared>& shared() const;

 private:
  struct Runtime;
  explicit VrelServer(std::unique_ptr<Runtime> runtime);
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vrel
