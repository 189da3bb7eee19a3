#pragma once
// The process's control socket: one per process, shared by every plug-in
// instance in it, started by the first caller that needs it (an instance's
// initialise, the editor, the port export) and kept until the process ends.
// When it cannot be started the plug-in works on without an editor.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/vrel_registry.h"

namespace vrel {
class EventHub;
class SocketRuntime;
struct SocketShared;
}  // namespace vrel

namespace host {

inline constexpr std::string_view kTokenVariable = "TRELK_PLUGIN_VREL_TOKEN";
inline constexpr std::string_view kUiUrlVariable = "TRELK_PLUGIN_UI_URL";
inline constexpr std::string_view kAllowOriginsVariable = "TRELK_PLUGIN_ALLOW_ORIGINS";
// The origins of the editor's own pages: its web view loads them under the
// custom scheme, or under HTTP where the view maps that scheme to a host.
inline constexpr std::string_view kEditorSchemeOrigin = "trelkplugin://ui";
inline constexpr std::string_view kEditorHttpOrigin = "http://trelkplugin.ui";
// A token given by the variable must be at least this long.
inline constexpr std::size_t kMinTokenBytes = 16;
// Bytes of a drawn token, which is their lower-case hexadecimal text.
inline constexpr std::size_t kTokenRandomBytes = 32;
inline constexpr std::size_t kRuntimeThreads = 2;
inline constexpr std::chrono::milliseconds kTickPeriod{33};
inline constexpr unsigned kMaxStartAttempts = 3;
inline constexpr std::string_view kStartFailedMessage =
    "the plug-in's Vrel socket could not be started; there will be no editor";
inline constexpr std::string_view kStartPanickedText = "starting the Vrel runtime panicked";

// The started socket. Never freed once it is the process's.
struct VrelSocket {
  std::shared_ptr<vrel::SocketRuntime> runtime;
  // Checked at every upgrade; never logged.
  std::string token;
  std::shared_ptr<vrel::EventHub> events;
  std::shared_ptr<InstanceRegistry> registry;
  std::uint16_t port = 0;
  std::vector<std::string> origins;
  std::shared_ptr<std::atomic<std::size_t>> open_connections;
  std::shared_ptr<vrel::SocketShared> server;
};

using VrelSocketStartFn = std::function<std::expected<std::unique_ptr<VrelSocket>, std::string>()>;

// The start guard: starts run one at a time, a started socket is kept for
// good, and after kMaxStartAttempts failed starts it answers none at once
// without trying or logging again. Each failure writes one ERROR line with
// its `error` and `attempt`, after `open_log` made sure the host log is open.
class VrelSocketSlot {
 public:
  explicit VrelSocketSlot(VrelSocketStartFn start, std::function<void()> open_log);
  VrelSocketSlot(const VrelSocketSlot&) = delete;
  VrelSocketSlot& operator=(const VrelSocketSlot&) = delete;

  // The socket, started now if need be; null when it is not running and
  // cannot be started. Callable from any thread.
  VrelSocket* start();
  // The socket when one runs; never starts one.
  VrelSocket* running() const { return socket_.load(std::memory_order_acquire); }
  unsigned failed_attempts() const { return failed_.load(std::memory_order_acquire); }

 private:
  VrelSocketStartFn start_;
  std::function<void()> open_log_;
  std::mutex lock_;
  std::unique_ptr<VrelSocket> owned_;
  std::atomic<VrelSocket*> socket_{nullptr};
  std::atomic<unsigned> failed_{0};
};

// What the socket's handlers hold of it; the registry and runtime must be
// set.
VrelContext vrel_context_of(const VrelSocket& socket);

// The process's socket, started on the first call (VrelSocketStart on
// 127.0.0.1, a port the system picks).
VrelSocket* start_vrel_socket();
// The process's socket when it runs; for the paths that must not start one
// (an instance's release).
VrelSocket* running_vrel_socket();

// Builds and starts a socket: the runtime, the listener on host:port, the
// token, the origins, the registry, the router with the "plugin" namespace,
// the server and the ticker, then the discovery file and the listening line.
// The error text names the step that failed.
std::expected<std::unique_ptr<VrelSocket>, std::string> VrelSocketStart(std::string_view host, std::uint16_t port);

// The variable's token when it is one (at least kMinTokenBytes of ASCII
// letters, digits, "_" and "-"), else a drawn one.
std::string settle_token(const std::optional<std::string>& variable);
// "{scheme}://{authority}" of a URL, as written; none without both.
std::optional<std::string> origin_of_url(std::string_view url);
// The editor's two origins, the UI URL's, then each extra origin.
std::vector<std::string> origin_allow_list(const std::optional<std::string>& ui_url,
                                           const std::optional<std::string>& allow_origins);
// The INFO line's message once the socket listens; it never holds the token.
std::string listening_message(std::uint16_t port, const std::vector<std::string>& origins);

}  // namespace host
