#pragma once
// What the socket's start gives the server, fixed for the life of the
// process. Tests shorten the timers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vrel {

struct SocketSettings {
  // Checked at every upgrade; never logged nor shown.
  std::string token;
  std::vector<std::string> allowed_origins;
  // The head of each HTTP request must have arrived within this.
  std::chrono::milliseconds head_read_timeout{std::chrono::seconds(5)};
  // A connection that sends no frame for this long is cut.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(75)};
  std::chrono::milliseconds ping_interval{std::chrono::seconds(25)};
  // A frame not written within this ends the connection.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(10)};
  // A command not answered within this is answered -32010 and ends the
  // connection, so that a stuck handler cannot hold a slot for good.
  std::chrono::milliseconds command_timeout{std::chrono::seconds(10)};
  std::size_t max_connections = 16;
  // The largest incoming message and the largest incoming frame. Every
  // document a method takes must fit with its command around it: a saved
  // state or any opened document text is at most 1 MiB, and a client that
  // escapes non-ASCII text sends up to three times its bytes (six for two).
  std::size_t max_message_bytes = 4 * 1024 * 1024;
  std::size_t max_tcp_connections = 64;
  std::uint16_t port = 0;
  // Called on a worker of the runtime once each connection is upgraded, so
  // that what sleeps while no client is connected can wake.
  std::function<void()> on_connect;
};

}  // namespace vrel
