#include "host/user_dirs.h"

#include <string>

#include "platform/platform.h"

namespace host {
namespace {

constexpr const char* kProductFolder = "TrelkPlugin";
constexpr const char* kPatchFolder = "Plinthwork";

}  // namespace

std::optional<std::filesystem::path> per_user_base_dir(const std::optional<std::string>& local_app_data) {
  // An empty value would make every folder relative to the host's working
  // directory.
  if (local_app_data && !local_app_data->empty()) {
    return platform::path_from_utf8(*local_app_data);
  }
  return platform::user_fallback_base_dir();
}

std::optional<std::filesystem::path> per_user_base_dir() {
  return per_user_base_dir(platform::env_var("LOCALAPPDATA"));
}

std::optional<std::filesystem::path> log_dir() {
  auto base = per_user_base_dir();
  if (!base) {
    return std::nullopt;
  }
  return *base / kProductFolder / "Logs";
}

std::optional<std::filesystem::path> patch_base_dir(const std::optional<std::string>& patch_base,
                                                    const std::optional<std::string>& home,
                                                    const std::optional<std::filesystem::path>& per_user_base) {
  if (patch_base && !patch_base->empty()) {
    return platform::path_from_utf8(*patch_base);
  }
  // An empty HOME would put the folder under the host's working directory.
  if (home && !home->empty()) {
    return platform::path_from_utf8(*home) / "Library" / "Application Support" / kPatchFolder;
  }
  if (per_user_base) {
    return *per_user_base / kPatchFolder;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> patch_base_dir() {
  const auto patch_base = platform::env_var("PLINTHWORK_PATCH_BASE");
  const auto home = platform::env_var("HOME");
  // The per-user fallback may create its folder: ask for it only when it
  // is the one used.
  const bool fallback = !(patch_base && !patch_base->empty()) && !(home && !home->empty());
  return patch_base_dir(patch_base, home, fallback ? per_user_base_dir() : std::nullopt);
}

std::filesystem::path webview_data_dir_in(const std::filesystem::path& base, std::optional<int> dpi_awareness) {
  if (dpi_awareness && *dpi_awareness > 0) {
    return base / kProductFolder / ("WebView2-dpi" + std::to_string(*dpi_awareness));
  }
  return base / kProductFolder / "WebView2";
}

std::optional<std::filesystem::path> webview_data_dir() {
  auto base = per_user_base_dir();
  if (!base) {
    return std::nullopt;
  }
  return webview_data_dir_in(*base, platform::thread_dpi_awareness());
}

}  // namespace host
