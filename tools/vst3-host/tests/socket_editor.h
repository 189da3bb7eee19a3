#pragma once
// An editor on a control socket: the loaded module's, with the port from
// the module's export and the token from the socket's discovery file, or
// one at a known port. Each command waits for its reply; the events in
// between are read and dropped.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "host/user_dirs.h"
#include "host/vrel_discovery.h"
#include "platform/platform.h"
#include "tools/vst3-host/module_loader.h"

namespace vst3host::testing {

class SocketEditor {
 public:
  bool connect(const Module& module) {
    using Port = std::uint32_t (*)();
    const auto port_export = reinterpret_cast<Port>(module.symbol("trelk_plugin_vrel_port"));
    if (port_export == nullptr) return false;
    const std::uint32_t port = port_export();
    const auto folder = host::log_dir();
    if (port == 0 || !folder) return false;
    std::ifstream in(*folder / host::discovery_file_name(platform::current_process_id(),
                                                         static_cast<std::uint16_t>(port)));
    const auto discovery = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (!discovery.is_object() || !discovery.contains("token")) return false;
    return connect(static_cast<std::uint16_t>(port), discovery["token"].get<std::string>());
  }

  // The socket at the port, with its token.
  bool connect(std::uint16_t port, const std::string& token) {
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/trelk?token=" + token);
    return true;
  }

  // The reply frame: {"id", "result"} or {"id", "error"}.
  nlohmann::json call(const std::string& method, nlohmann::json params) {
    const std::string id = std::to_string(++last_id_);
    ws_.write(boost::asio::buffer(nlohmann::json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump()));
    for (;;) {
      boost::beast::flat_buffer buffer;
      ws_.read(buffer);
      auto frame = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
      if (frame.value("id", std::string()) == id) return frame;
    }
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  int last_id_ = 0;
};

}  // namespace vst3host::testing
