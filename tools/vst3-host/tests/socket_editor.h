#pragma once
// An editor on a control socket: the loaded module's, with the port from
// the module's export and the token from the socket's discovery file, or
// one at a known port. Each command waits for its reply; the events in
// between are read and dropped.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/user_dirs.h"
#include "host/vrel_discovery.h"
#include "platform/platform.h"
#include "tools/vst3-host/module_loader.h"
#include "vrel-socket/testing/test_client.h"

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
    client_.emplace(port, "/trelk?token=" + token);
    return true;
  }

  // The reply frame: {"id", "result"} or {"id", "error"}.
  nlohmann::json call(const std::string& method, nlohmann::json params) {
    return client_->call(method, std::move(params));
  }

 private:
  std::optional<vrel::testing::TestClient> client_;
};

}  // namespace vst3host::testing
