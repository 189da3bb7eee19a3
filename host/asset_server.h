#pragma once
// The editor's files as the web view asks for them under the custom scheme.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_engine.h"

namespace host {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

AssetResponse serve_editor_asset(const std::filesystem::path& ui_dir, PluginFormat format, std::string_view uri);
std::filesystem::path locate_ui_dir();
std::filesystem::path locate_ui_dir(const std::optional<std::filesystem::path>& module_path);

}  // namespace host
