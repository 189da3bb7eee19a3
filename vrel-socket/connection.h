#pragma once
// One editor connection after its upgrade: reads commands and has them run
// one after another, answers each once, forwards the hub's events and pings.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
// Before Asio's awaitable, which uses std::exchange without including it.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "vrel-socket/handshake.h"
#include "vrel-socket/server.h"

namespace vrel {

using WebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

// Frames waiting for the writer. Only replies wait for room, so a slow
// editor loses events and pings, never an answer.
inline constexpr std::size_t kOutgoingFrames = 256;
// Bad frames in a row that a connection survives; the next one ends it.
inline constexpr std::size_t kMaxStrikes = 9;
// How long the closing connection lets its writer finish the queue.
inline constexpr std::chrono::seconds kWriterDrainTime{2};

// The reason of the Close (1009) that ends a connection whose message or
// frame is over `limit` bytes: "message or frame over {limit} bytes".
std::string over_limit_reason(std::size_t limit);

// "no answer within 10 s": the deadline in whole seconds, or in
// milliseconds when it is none.
std::string deadline_text(std::chrono::milliseconds timeout);

// Runs until the connection ends; the slot goes back as it returns.
boost::asio::awaitable<void> handle_connection(WebSocket socket, std::shared_ptr<SocketShared> shared,
                                               ConnectionSlot slot);

}  // namespace vrel
