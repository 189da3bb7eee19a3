#pragma once
// The editor's files as the web view asks for them through the custom
// scheme: every request answered from the UI folder's sealed pack, and the
// UI folder itself, found beside this module.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_engine.h"

namespace host {

inline constexpr std::string_view kAssetTarget = "trelk_plugin_host::assets";
// What the page shows for any file it cannot have (76 bytes).
inline constexpr std::string_view kAssetMissingBody =
    "This plug-in's editor files are missing or damaged. Please install it again.";

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

// The content type of a requested path, by the extension of its last part
// (case counts).
std::string_view asset_content_type(std::string_view path);

// One request of the custom scheme: the asset from the pack (200), or the
// reinstall text (404) with one warning. Only the address is looked at.
AssetResponse serve_editor_asset(const std::filesystem::path& ui_dir, PluginFormat format, std::string_view uri);

// The UI folder of this module; never fails (the relative "ui" when
// nothing fits, which then holds no pack).
std::filesystem::path locate_ui_dir();
// The same for a module at this path (none: its path could not be read).
std::filesystem::path locate_ui_dir(const std::optional<std::filesystem::path>& module_path);

}  // namespace host
