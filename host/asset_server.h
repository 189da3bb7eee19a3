#pragma once
// The editor's assets, answered from the UI folder's sealed pack, and the
// UI folder itself, found beside the module.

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

// The bundle's Contents/Resources/ui, or the flat module's
// {name}/Resources/ui when only that exists; the relative "ui" when the
// module's path cannot be read.
std::filesystem::path locate_ui_dir();
std::filesystem::path locate_ui_dir(const std::optional<std::filesystem::path>& module_path);

}  // namespace host
