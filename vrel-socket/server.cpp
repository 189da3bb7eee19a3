/*
 * Accepts TCP connections, answers plain HTTP on them and turns a granted upgrade into a WebSocket
 * that it hands to handle_connection. Control runs from VrelServer::start through bind and
 * serve_vrel_socket to accept_loop, which spawns a serve_tcp_connection coroutine for each
 * admitted socket. Those coroutines share one SocketShared, which must be filled in before the
 * loop is spawned. Two caps apply in turn: a TCP permit while a connection speaks HTTP, then a
 * connection slot once its upgrade is granted.
 */
#include "vrel-socket/server.h"

#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/platform.h"
#include "vrel-socket/connection.h"
#include "vrel-socket/handler_pool.h"
#include "vrel-socket/handshake.h"
#include "vrel-socket/runtime.h"

namespace vrel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using asio::use_awaitable;

// The same one-add rule as the connection cap, over plain TCP connections.
using TcpPermit = ConnectionSlot;

constexpr std::string_view kRoute = "/trelk";
// An accept error that persists, such as running out of descriptors, would otherwise spin the
// loop; this pause limits it to about 20 tries a second.
constexpr std::chrono::milliseconds kAcceptRetry{50};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Keep-alive follows the request, and the caller reads it back from the answer to decide whether
// to go on. The body is set before prepare_payload because that call derives Content-Length from
// it.
Response plain_answer(const Request& request, http::status status, std::string_view body) {
  Response response{status, request.version()};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  if (status == http::status::method_not_allowed) response.set(http::field::allow, "GET, HEAD");
  response.keep_alive(request.keep_alive());
  if (request.method() != http::verb::head) response.body() = std::string(body);
  response.prepare_payload();
  return response;
}

// Nullopt means the header is absent, which stays distinct from a header present with an empty
// value.
std::optional<std::string> header_of(const Request& request, http::field field) {
  const auto found = request.find(field);
  if (found == request.end()) return std::nullopt;
  return std::string(found->value());
}

// What the WebSocket layer needs of an upgrade; anything less is the HTTP
// layer's own 400, not a refusal.
bool is_valid_upgrade(const Request& request) {
  if (!beast::websocket::is_upgrade(request)) return false;
  const auto version = request.find(http::field::sec_websocket_version);
  if (version == request.end() || version->value() != "13") return false;
  const auto key = request.find(http::field::sec_websocket_key);
  return key != request.end() && !key->value().empty();
}

// A filled slot means the upgrade is granted, and the answer is then a blank default that is not
// sent. Without a slot, the answer is the refusal to write back.
struct Upgrade {
  Response answer;
  std::optional<ConnectionSlot> slot;
};

// The slot is taken last, so a request refused with 400 or 403 never counts against
// max_connections.
Upgrade check_upgrade(SocketShared& shared, const Request& request, std::string_view query) {
  const auto bad_request = [&] { return Upgrade{plain_answer(request, http::status::bad_request, "bad request"), {}}; };
  // A HEAD on the route passes the method check in serve_tcp_connection and ends here as a 400,
  // since only a GET can upgrade.
  if (request.method() != http::verb::get || !is_valid_upgrade(request)) return bad_request();
  const auto fields = decode_query(query);
  if (!fields) return bad_request();

  std::optional<std::string> token;
  if (const auto found = fields->find("token"); found != fields->end()) token = found->second;
  const HandshakeHeaders headers{header_of(request, http::field::host), header_of(request, http::field::origin)};
  const HandshakeVerdict verdict = check_handshake(shared.settings, headers, token);
  if (verdict != HandshakeVerdict::Accepted) {
    // The log shows where a refused request came from, never what it carried.
    const std::string_view origin =
        headers.origin && is_header_text(*headers.origin) ? std::string_view(*headers.origin) : kNoOrigin;
    // The reason goes to the log alone; the client gets the same 403 text whichever check failed.
    shared.refusal_log.note(verdict_reason(verdict), origin);
    return Upgrade{plain_answer(request, http::status::forbidden, "forbidden"), {}};
  }
  std::optional<ConnectionSlot> slot = ConnectionSlot::take(*shared.open_connections, shared.settings.max_connections);
  if (!slot) {
    shared.refusal_log.note(kReasonTooManyConnections, "");
    return Upgrade{plain_answer(request, http::status::service_unavailable, "too many connections"), {}};
  }
  return Upgrade{{}, std::move(slot)};
}

// Serves requests one after another until an error, an answer without keep-alive or an upgrade
// ends the loop. accept_loop spawns it on the socket's strand, which the timer shares, so the
// timer's close cannot run at the same moment as other work on the socket.
asio::awaitable<void> serve_tcp_connection(tcp::socket socket, TcpPermit permit, std::shared_ptr<SocketShared> shared) {
  std::optional<TcpPermit> held_permit(std::move(permit));
  // Kept across requests: a read may take in the first bytes of the next request, and the next
  // async_read starts with them.
  beast::flat_buffer buffer;
  asio::steady_timer head_timer(socket.get_executor());
  for (;;) {
    // A request whose head is late loses its connection; the body, if any,
    // is read under the same limit.
    head_timer.expires_after(shared->settings.head_read_timeout);
    // Closing the socket makes the pending async_read fail, which ends the loop. With the default
    // limit of 5 s, a client that has sent half a head by then is cut off without an answer. A
    // cancelled wait arrives with an error set and leaves the socket alone.
    head_timer.async_wait([&socket](beast::error_code ec) {
      if (!ec) {
        beast::error_code ignored;
        socket.close(ignored);
      }
    });
    Request request;
    beast::error_code ec;
    co_await http::async_read(socket, buffer, request, asio::redirect_error(use_awaitable, ec));
    head_timer.cancel();
    if (ec) break;

    // These views point into the request and hold only as long as it does. For "/trelk?token=a"
    // the question mark is at 6, giving path "/trelk" and query "token=a"; without one, the whole
    // target is the path.
    const std::string_view target(request.target().data(), request.target().size());
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    Response answer;
    if (path != kRoute) {
      answer = plain_answer(request, http::status::not_found, "not found");
    } else if (request.method() != http::verb::get && request.method() != http::verb::head) {
      answer = plain_answer(request, http::status::method_not_allowed, "method not allowed");
    } else {
      Upgrade upgrade = check_upgrade(*shared, request, query);
      if (upgrade.slot) {
        // From here the socket belongs to ws, so both outcomes below leave the coroutine instead
        // of going back to the HTTP loop. If the handshake fails, the slot is still inside upgrade
        // and is given back with it.
        WebSocket ws(std::move(socket));
        // No limit of the layer's own: the connection reads each message in
        // pieces up to max_message_bytes and closes an oversized one itself,
        // after the replies it still owes.
        ws.read_message_max(0);
        // The socket's own timers rule the connection, not the layer's.
        ws.set_option(beast::websocket::stream_base::timeout{
            beast::websocket::stream_base::none(), beast::websocket::stream_base::none(), false});
        // Upgraded connections count against the connection cap, no longer
        // against the TCP permits.
        held_permit.reset();
        co_await ws.async_accept(request, asio::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        if (shared->settings.on_connect) shared->settings.on_connect();
        ConnectionSlot slot = std::move(*upgrade.slot);
        co_await handle_connection(std::move(ws), shared, std::move(slot));
        co_return;
      }
      answer = std::move(upgrade.answer);
    }
    const bool keep_alive = answer.keep_alive();
    co_await http::async_write(socket, answer, asio::redirect_error(use_awaitable, ec));
    if (ec || !keep_alive) break;
  }
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<SocketShared> shared) {
  auto tcp_connections = std::make_shared<std::atomic<std::size_t>>(0);
  asio::steady_timer retry(acceptor.get_executor());
  auto& context = static_cast<asio::io_context&>(acceptor.get_executor().context());
  for (;;) {
    beast::error_code ec;
    // Each socket is accepted onto a new strand: its own handlers run one at a time, while
    // different connections can still use both I/O threads.
    auto strand = asio::make_strand(context);
    tcp::socket socket = co_await acceptor.async_accept(strand, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      if (!acceptor.is_open()) co_return;
      shared->refusal_log.note_error(kReasonAcceptFailed, ec.message());
      retry.expires_after(kAcceptRetry);
      co_await retry.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    // Over the cap the client gets no HTTP answer, just a closed socket. With the default of 64, a
    // 65th connection is dropped while the others still hold their permits; upgraded ones have
    // already returned theirs.
    std::optional<TcpPermit> permit = TcpPermit::take(*tcp_connections, shared->settings.max_tcp_connections);
    if (!permit) {
      shared->refusal_log.note(kReasonTooManyTcp, "");
      socket.close(ec);
      continue;
    }
    // Frames go out as they are written: a reply right behind an event
    // would otherwise wait for the editor's delayed acknowledgement of the
    // event, some 40 ms.
    socket.set_option(tcp::no_delay(true), ec);
    // Fetched before the call, because the order in which arguments are evaluated is unspecified
    // and one of them moves the socket.
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_tcp_connection(std::move(socket), std::move(*permit), shared), asio::detached);
  }
}

}  // namespace

// Keeps the Boost type out of the header. The move operations and destructor are defaulted below
// it, since unique_ptr needs the complete type to delete it.
struct VrelListener::Acceptor {
  explicit Acceptor(asio::io_context& context) : acceptor(context) {}
  tcp::acceptor acceptor;
};

VrelListener::VrelListener(std::unique_ptr<Acceptor> acceptor, std::uint16_t port)
    : acceptor_(std::move(acceptor)), port_(port) {}
VrelListener::VrelListener(VrelListener&&) noexcept = default;
VrelListener& VrelListener::operator=(VrelListener&&) noexcept = default;
VrelListener::~VrelListener() = default;

// The host must be a numeric address: make_address does no name lookup, so "localhost" fails.
// After listen, the system queues incoming connections until accept_loop takes them.
std::expected<VrelListener, std::string> VrelListener::bind(SocketRuntime& runtime, std::string_view host,
                                                            std::uint16_t port) {
  const auto failed = [&](std::string_view head, const beast::error_code& ec) {
    return std::unexpected(std::string(head) + ec.message());
  };
  const std::string bind_head = "bind the Vrel socket on " + std::string(host) + ":" + std::to_string(port) + ": ";
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(std::string(host), ec);
  if (ec) return failed(bind_head, ec);
  const tcp::endpoint endpoint(address, port);
  auto acceptor = std::make_unique<Acceptor>(runtime.context());
  acceptor->acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor->acceptor.bind(endpoint, ec);
  if (!ec) acceptor->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return failed(bind_head, ec);
  acceptor->acceptor.non_blocking(true, ec);
  if (ec) return failed("non-blocking Vrel listener: ", ec);
  // Asked of the system because port 0 lets it choose, and the real number is known only after the
  // bind.
  const tcp::endpoint bound = acceptor->acceptor.local_endpoint(ec);
  if (ec) return failed("Vrel listener address: ", ec);
  return VrelListener(std::move(acceptor), bound.port());
}

std::shared_ptr<SocketShared> serve_vrel_socket(SocketRuntime& runtime, VrelListener listener,
                                                SocketSettings settings, std::shared_ptr<NamespaceRouter> router,
                                                ReleaseHook release_hook,
                                                std::shared_ptr<std::atomic<std::size_t>> open_connections) {
  // Everything is filled in before co_spawn, because the runtime's workers are already running and
  // may enter accept_loop at once.
  auto shared = std::make_shared<SocketShared>();
  shared->settings = std::move(settings);
  shared->settings.port = listener.port();
  shared->router = std::move(router);
  shared->open_connections = std::move(open_connections);
  shared->release_hook = std::move(release_hook);
  shared->handlers = std::make_shared<HandlerPool>(kHandlerThreads);
  asio::co_spawn(runtime.context(), accept_loop(std::move(listener.acceptor_->acceptor), shared), asio::detached);
  return shared;
}

// The runtime comes first because the listener is bound on its context. If the bind fails, the
// local runtime goes out of scope and its destructor stops the workers.
std::expected<std::unique_ptr<VrelServer>, std::string> VrelServer::start(SocketSettings settings,
                                                                         std::shared_ptr<NamespaceRouter> router,
                                                                         ReleaseHook release_hook) {
  auto runtime = SocketRuntime::start(kIoThreads, kThreadName);
  if (!runtime) return std::unexpected(runtime.error());
  // Loopback only: the socket serves this machine's editor and nothing else.
  auto listener = VrelListener::bind(**runtime, "127.0.0.1", settings.port);
  if (!listener) return std::unexpected(listener.error());
  auto shared = serve_vrel_socket(**runtime, std::move(*listener), std::move(settings), std::move(router),
                                  std::move(release_hook), std::make_shared<std::atomic<std::size_t>>(0));
  return std::unique_ptr<VrelServer>(new VrelServer(std::move(*runtime), std::move(shared)));
}

VrelServer::VrelServer(std::shared_ptr<SocketRuntime> runtime, std::shared_ptr<SocketShared> shared)
    : runtime_(std::move(runtime)), shared_(std::move(shared)) {}

VrelServer::~VrelServer() {
  // Stopped first, freed last: handlers still running post their answers
  // into the stopped context, which must outlive them.
  runtime_->context().stop();
  // stop() returns without waiting for the workers. The join waits for the handlers, and only then
  // is this reference to the runtime dropped.
  shared_->handlers->join();
  runtime_.reset();
}

std::uint16_t VrelServer::port() const { return shared_->settings.port; }

std::size_t VrelServer::open_connections() const { return shared_->open_connections->load(); }

const std::shared_ptr<SocketShared>& VrelServer::shared() const { return shared_; }

}  // namespace vrel
