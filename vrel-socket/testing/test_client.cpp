/*
 * Holds a WebSocket connection that moves on only inside the caller's own calls. Connecting, the
 * handshake and writes block; a read is asynchronous and runs the I/O context for a limited time,
 * leaving its state in Impl for the next call. Frames wait on the connection until read, so call
 * numbers its commands and discards whatever arrives before its own reply.
 */
#include "vrel-socket/testing/test_client.h"

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace vrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;

struct TestClient::Impl {
  asio::io_context io;
  beast::websocket::stream<asio::ip::tcp::socket> ws{io};
  beast::flat_buffer buffer;
  bool pending = false;
  bool done = false;
  bool ended = false;
};

TestClient::TestClient(std::uint16_t port, const std::string& target, const std::optional<std::string>& origin)
    : impl_(std::make_unique<Impl>()) {
  asio::ip::tcp::resolver resolver(impl_->io);
  asio::connect(impl_->ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
  if (origin) {
    impl_->ws.set_option(beast::websocket::stream_base::decorator(
        [origin = *origin](beast::websocket::request_type& request) { request.set("Origin", origin); }));
  }
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), target);
  impl_->ws.text(true);
}

TestClient::~TestClient() = default;

void TestClient::send(const std::string& text) { impl_->ws.write(asio::buffer(text)); }

void TestClient::send(const nlohmann::json& value) { send(value.dump()); }

std::optional<std::string> TestClient::read(std::chrono::milliseconds limit) {
  Impl& c = *impl_;
  if (c.ended) return std::nullopt;
  // After a timeout the earlier read still uses the buffer, so it is neither cleared nor read into
  // again; Beast permits one outstanding read per stream.
  if (!c.pending) {
    c.pending = true;
    c.done = false;
    c.buffer.clear();
    c.ws.async_read(c.buffer, [&c](beast::error_code ec, std::size_t) {
      c.done = true;
      c.ended = static_cast<bool>(ec);
    });
  }
  // A context that ran out of work stays stopped, and run_for would return at once without this.
  c.io.restart();
  c.io.run_for(limit);
  if (!c.done) return std::nullopt;
  c.pending = false;
  if (c.ended) return std::nullopt;
  return beast::buffers_to_string(c.buffer.data());
}

std::optional<nlohmann::json> TestClient::read_json(std::chrono::milliseconds limit) {
  auto text = read(limit);
  if (!text) return std::nullopt;
  return nlohmann::json::parse(*text);
}

// Only a read's completion sets this, so a connection already lost still shows as open until the
// next read.
bool TestClient::ended() const { return impl_->ended; }

std::optional<TestClient::CloseFrame> TestClient::close_frame() const {
  const beast::websocket::close_reason& reason = impl_->ws.reason();
  // A connection that dropped without a Close frame has ended too, but its code is still none.
  if (!impl_->ended || reason.code == beast::websocket::close_code::none) return std::nullopt;
  return CloseFrame{static_cast<int>(reason.code), std::string(reason.reason.data(), reason.reason.size())};
}

nlohmann::json TestClient::call(const std::string& method, nlohmann::json params, std::chrono::milliseconds limit) {
  const std::string id = std::to_string(++last_id_);
  send(nlohmann::json{{"id", id}, {"method", method}, {"params", std::move(params)}});
  // The limit applies to each frame, so a steady run of events can stretch the call past it. A
  // frame without an id compares as empty, which no number equals.
  while (auto frame = read_json(limit)) {
    if (frame->value("id", std::string()) == id) return std::move(*frame);
  }
  return nullptr;
}

std::uint16_t TestClient::local_port() const { return impl_->ws.next_layer().local_endpoint().port(); }

}  // namespace vrel::testing
