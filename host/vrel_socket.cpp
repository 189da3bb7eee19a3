/*
 * Brings up the process's one WebSocket server and hands out a plain pointer to it. Callers pass
 * through a guard that runs the start under a mutex and publishes the finished socket through an
 * atomic pointer. A start binds the listener, settles the token and origins from environment
 * variables, then builds the registry, router, ticker and server around one event hub and one
 * connection count. The discovery file is written last, from what the socket holds.
 */
#include "host/vrel_socket.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "common/hex.h"
#include "common/json_write.h"
#include "common/log.h"
#include "common/text.h"
#include "host/history_commands.h"
#include "host/host_log.h"
#include "host/vrel_discovery.h"
#include "host/vrel_engine_methods.h"
#include "host/vrel_namespace.h"
#include "host/vrel_ticker.h"
#include "platform/platform.h"
#include "vrel-socket/router.h"
#include "vrel-socket/runtime.h"
#include "vrel-socket/server.h"

namespace host {
namespace {

// Spelled out as ranges, so the answer does not change with the locale as that of std::isalnum
// could; bytes above 127 fail every range.
bool is_token_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void log_start_failure(const std::string& error, unsigned attempt) {
  common::log_error(kVrelTarget, kStartFailedMessage, {{"error", error}, {"attempt", attempt}});
}

}  // namespace

// ---- the start guard ----

VrelSocketSlot::VrelSocketSlot(VrelSocketStartFn start, std::function<void()> open_log)
    : start_(std::move(start)), open_log_(std::move(open_log)) {}

VrelSocket* VrelSocketSlot::start() {
  // Read without the lock first: once a socket runs no caller waits.
  if (VrelSocket* socket = running()) return socket;
  // The whole start runs under this lock: callers that arrive meanwhile wait for its outcome
  // instead of binding a second port.
  std::lock_guard guard(lock_);
  if (VrelSocket* socket = running()) return socket;
  // Compared under the lock, so no more than three starts can fail: the fourth call returns here
  // without reaching start_ or open_log_.
  if (failed_.load(std::memory_order_acquire) >= kMaxStartAttempts) return nullptr;
  std::expected<std::unique_ptr<VrelSocket>, std::string> started = std::unexpected(std::string());
  try {
    started = start_();
  } catch (...) {
    // An exception becomes an ordinary failure with a fixed text, so it is counted and logged like
    // the others and does not reach the caller.
    started = std::unexpected(std::string(kStartPanickedText));
  }
  // A start that succeeds with a null pointer also counts as failed; it holds no error text, so
  // the log line below uses the panicked one.
  if (started && *started) {
    owned_ = std::move(*started);
    // Published only once owned_ holds the socket. The release store pairs with the acquire load
    // in running(), so a thread that sees the pointer without the lock also sees the finished
    // fields.
    socket_.store(owned_.get(), std::memory_order_release);
    return owned_.get();
  }
  // fetch_add gives the count from before, hence the + 1: the first failure is logged as attempt
  // 1.
  const unsigned attempt = failed_.fetch_add(1, std::memory_order_acq_rel) + 1;
  open_log_();
  log_start_failure(started ? std::string(kStartPanickedText) : started.error(), attempt);
  return nullptr;
}

namespace {

VrelSocketSlot& process_slot() {
  // Never destroyed: the socket's threads run until the process ends, and no
  // static destructor may pull the socket from under them.
  static auto* slot = new VrelSocketSlot([] { return VrelSocketStart("127.0.0.1", 0); }, [] { module_init(); });
  return *slot;
}

}  // namespace

// VrelSocketStart calls this on a half-built socket, so these five fields must be set by then;
// `server` is still null at that point.
VrelContext vrel_context_of(const VrelSocket& socket) {
  return VrelContext{socket.runtime, socket.registry, socket.open_connections, socket.events, socket.port};
}

VrelSocket* start_vrel_socket() { return process_slot().start(); }

VrelSocket* running_vrel_socket() { return process_slot().running(); }

// ---- token and origins ----

std::string settle_token(const std::optional<std::string>& variable) {
  if (variable && variable->size() >= kMinTokenBytes && common::is_valid_utf8(*variable) &&
      std::all_of(variable->begin(), variable->end(), is_token_byte)) {
    return *variable;
  }
  // From the system's generator only: the token is all that keeps other
  // local users' pages and programs out.
  std::array<std::uint8_t, kTokenRandomBytes> bytes{};
  platform::random_bytes(bytes);
  std::string token;
  // Two digits for each byte: 32 bytes become 64 characters, all within what is_token_byte
  // accepts.
  common::hex_encode(bytes, token);
  return token;
}

std::optional<std::string> origin_of_url(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, separator);
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (scheme.empty() || authority.empty()) return std::nullopt;
  return std::string(scheme) + "://" + std::string(authority);
}

std::vector<std::string> origin_allow_list(const std::optional<std::string>& ui_url,
                                           const std::optional<std::string>& allow_origins) {
  std::vector<std::string> origins{std::string(kEditorSchemeOrigin), std::string(kEditorHttpOrigin)};
  if (ui_url && common::is_valid_utf8(*ui_url)) {
    if (auto origin = origin_of_url(*ui_url)) origins.push_back(std::move(*origin));
  }
  if (allow_origins && common::is_valid_utf8(*allow_origins)) {
    std::string_view rest = *allow_origins;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // " a, ,b" gives "a" and "b": blank pieces are dropped. Pieces are kept as written, not cut
      // down by origin_of_url as the UI URL is.
      const std::string_view piece = common::trim_white_space(rest.substr(0, comma));
      if (!piece.empty()) origins.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return origins;
}

std::string listening_message(std::uint16_t port, const std::vector<std::string>& origins) {
  std::string message = "trelk-plugin Vrel socket listening on ws://127.0.0.1:" + std::to_string(port) +
                        "/trelk (token required; origins [";
  for (std::size_t i = 0; i < origins.size(); ++i) {
    if (i > 0) message += ", ";
    common::append_json_string(message, origins[i]);
  }
  message += "])";
  return message;
}

// ---- the start ----

std::expected<std::unique_ptr<VrelSocket>, std::string> VrelSocketStart(std::string_view host, std::uint16_t port) {
  module_init();
  // Entered again at every start: the table outlives a failed one.
  register_history_handlers(*process_product_handlers());

  auto runtime = vrel::SocketRuntime::start(kRuntimeThreads, vrel::kThreadName);
  if (!runtime) return std::unexpected("asio runtime for the Vrel socket: " + runtime.error());
  // Runtime and listener come first because they can return an error; a start that ends here has
  // written no discovery file.
  auto listener = vrel::VrelListener::bind(**runtime, host, port);
  if (!listener) return std::unexpected(listener.error());

  auto socket = std::make_unique<VrelSocket>();
  socket->runtime = *runtime;
  // Taken from the bound listener, as the port asked for may be 0, and before the listener is
  // moved into the server.
  socket->port = listener->port();
  socket->token = settle_token(platform::env_var(kTokenVariable));
  socket->origins =
      origin_allow_list(platform::env_var(kUiUrlVariable), platform::env_var(kAllowOriginsVariable));

  auto router = std::make_shared<vrel::NamespaceRouter>();
  socket->events = router->events();
  socket->registry = std::make_shared<InstanceRegistry>(socket->runtime, socket->events, socket->port);
  socket->open_connections = std::make_shared<std::atomic<std::size_t>>(0);
  router->register_(make_plugin_namespace(vrel_context_of(*socket)));
  vrel::ReleaseHook release_hook = [registry = socket->registry](const std::vector<vrel::HeldGesture>& held) {
    release_gestures(*registry, held);
  };

  vrel::SocketSettings settings;
  settings.token = socket->token;
  settings.allowed_origins = socket->origins;
  // What comes back is the ticker's wake, which the server calls on a connection. Both get the
  // same connection counter, by which the ticker knows whether a client is left.
  settings.on_connect =
      start_ticker(*socket->runtime, kTickPeriod, socket->registry, socket->events, socket->open_connections);
  socket->server = vrel::serve_vrel_socket(*socket->runtime, std::move(*listener), std::move(settings),
                                           std::move(router), std::move(release_hook), socket->open_connections);

  write_discovery_file(socket->port, socket->token, socket->origins);
  common::log_info(kVrelTarget, listening_message(socket->port, socket->origins), {{"port", socket->port}});
  return socket;
}

}  // namespace host
