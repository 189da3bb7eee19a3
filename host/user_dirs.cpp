#include "host/user_dirs.h"

#include <string>

#include "platform/platform.h"

namespace host {
namespace {

constexpr const char* kProductFolder = "TrelkPlugin";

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
