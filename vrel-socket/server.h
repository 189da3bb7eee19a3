#pragma once
// The control socket's server: a WebSocket endpoint at /trelk on
// 127.0.0.1, on the socket's runtime, with the router's handlers on a pool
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

class SocketRuntime;

// A TCP listener on 127.0.0.1, bound on the runtime's context before the
// server is spawned, so that its port is known to the settings and to
// whoever the start tells. Move-only.
class VrelListener {
 public:
  // The error texts name the step that failed: "bind the Vrel socket on
  // {host}:{port}: {cause}", "non-blocking Vrel listener: {cause}" or "Vrel
  // listener address: {cause}".
  static std::expected<VrelListener, std::string> bind(SocketRuntime& runtime, std::string_view host,
                                                       std::uint16_t port);
  VrelListener(VrelListener&&) noexcept;
  VrelListener& operator=(VrelListener&&) noexcept;
  ~VrelListener();

  std::uint16_t port() const { return port_; }

 private:
  friend std::shared_ptr<SocketShared> serve_vrel_socket(SocketRuntime&, VrelListener, SocketSettings,
                                                         std::shared_ptr<NamespaceRouter>, ReleaseHook,
                                                         std::shared_ptr<std::atomic<std::size_t>>);
  struct Acceptor;
  VrelListener(std::unique_ptr<Acceptor> acceptor, std::uint16_t port);
  std::unique_ptr<Acceptor> acceptor_;
  std::uint16_t port_ = 0;
};

// Spawns the accept loop on the runtime, detached: it serves until the
// runtime ends. The settings' port becomes the listener's, which the Host
// check compares. The connection cap counts in `open_connections`, which
// the start shares with the instance list. Gives what the server's tasks
// share.
std::shared_ptr<SocketShared> serve_vrel_socket(SocketRuntime& runtime, VrelListener listener,
                                                SocketSettings settings, std::shared_ptr<NamespaceRouter> router,
                                                ReleaseHook release_hook,
                                                std::shared_ptr<std::atomic<std::size_t>> open_connections);

// A server on a runtime of its own, which it stops when it goes: for the
// tests, the test server and the stress program. The plug-in's socket is
// started by the host and never stopped.
class VrelServer {
 public:
  // Binds 127.0.0.1 at settings.port (0: the system picks) and serves.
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
  VrelServer(std::shared_ptr<SocketRuntime> runtime, std::shared_ptr<SocketShared> shared);
  std::shared_ptr<SocketRuntime> runtime_;
  std::shared_ptr<SocketShared> shared_;
};

}  // namespace vrel
