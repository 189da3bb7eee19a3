#include "host/asset_server.h"

#include "platform/platform.h"

namespace host {

// Stands in until the sealed pack is read: no file is served.
AssetResponse serve_editor_asset(const std::filesystem::path&, PluginFormat, std::string_view) {
  return AssetResponse{404, {}, {}};
}

std::filesystem::path locate_ui_dir() { return locate_ui_dir(platform::module_file_path()); }

std::filesystem::path locate_ui_dir(const std::optional<std::filesystem::path>& module_path) {
  if (!module_path) return {};
  return module_path->parent_path() / "ui";
}

}  // namespace host
