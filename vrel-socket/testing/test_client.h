#pragma once
// The tests' WebSocket client of the control socket, compiled once for every
// test program that talks to a socket: its header names neither Beast nor
// Asio, whose client templates cost each program seconds to instantiate.
//
// One connection to 127.0.0.1, on an I/O context of its own that runs only
// inside the calls, so a test steps it from its own thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vrel::testing {

class TestClient {
 public:
  // Connects to 127.0.0.1:`port` and upgrades at `target` (the path with
  // its query), sending `origin` as the Origin header when given. Throws
  // when the connection or the upgrade fails.
  TestClient(std::uint16_t port, const std::string& target, const std::optional<std::string>& origin = std::nullopt);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // One text frame.
  void send(const std::string& text);
  void send(const nlohmann::json& value);

  // The next frame, or none when `limit` passed or the connection ended
  // (then `ended` tells). A read that does not finish in time stays pending
  // and is picked up by the next one.
  std::optional<std::string> read(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
  std::optional<nlohmann::json> read_json(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
  // The connection closed or failed.
  bool ended() const;
  // The server's Close frame, once a read has met one: its code and reason.
  struct CloseFrame {
    int code = 0;
    std::string reason;
  };
  std::optional<CloseFrame> close_frame() const;

  // Sends the command `method` with `params` under a fresh id and returns
  // its reply frame ({"id", "result"} or {"id", "error"}), skipping the
  // frames in between; null when no reply came within `limit` of a frame.
  nlohmann::json call(const std::string& method, nlohmann::json params,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

  // The client's end of the TCP connection.
  std::uint16_t local_port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int last_id_ = 0;
};

}  // namespace vrel::testing
