#include "common/sample_store.h"

#include "platform/platform.h"

namespace common {

std::filesystem::path samples_store_dir(const std::optional<std::string>& app_data) {
  // An empty value would put the store under the host's working folder.
  const std::filesystem::path base =
      app_data && !app_data->empty() ? platform::path_from_utf8(*app_data) : platform::temp_dir();
  return base / "Plinthwork" / "samples";
}

std::filesystem::path samples_store_dir() { return samples_store_dir(platform::env_var("APPDATA")); }

}  // namespace common
