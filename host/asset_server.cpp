#include "host/asset_server.h"

#include <system_error>

#include "platform/platform.h"

namespace host {
namespace {

bool is_ui_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::filesystem::path locate_ui_dir(const std::optional<std::filesystem::path>& module_path) {
  const std::filesystem::path fallback("ui");
  if (!module_path || !module_path->has_filename()) return fallback;
  const std::filesystem::path folder = module_path->parent_path();
  // path::stem keeps a name whose only "." is its first character whole.
  const std::filesystem::path flat = folder / module_path->stem() / "Resources" / "ui";
  if (folder.has_relative_path()) {
    const std::filesystem::path bundle = folder.parent_path() / "Resources" / "ui";
    return is_ui_folder(flat) && !is_ui_folder(bundle) ? flat : bundle;
  }
  // The module sits in a drive or file-system root: no bundle around it.
  return is_ui_folder(flat) ? flat : fallback;
}

std::filesystem::path locate_ui_dir() { return locate_ui_dir(platform::module_file_path()); }

}  // namespace host
