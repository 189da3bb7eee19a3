/*
 * Finds the per-user store folder and reads and writes the small JSON record of the last opened
 * samples folder in it. Reading treats every problem it checks for as "no folder", while writing
 * reports which path failed. Paths cross between UTF-8 text and filesystem form through the
 * platform helpers.
 */
#include "common/sample_store.h"

#include <array>
#include <cstdint>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace common {
namespace {

// An empty value would put the store under the host's working folder.
std::optional<std::filesystem::path> non_empty_folder(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return platform::path_from_utf8(*value);
}

std::filesystem::path store_under(const std::filesystem::path& base) { return base / "Plinthwork" / "samples"; }

}  // namespace

std::optional<std::filesystem::path> samples_store_dir(const std::optional<std::string>& app_data,
                                                       const std::optional<std::string>& local_app_data,
                                                       const std::optional<std::filesystem::path>& fallback_base) {
  // With APPDATA empty and LOCALAPPDATA "D:/x" the result is "D:/x/Plinthwork/samples".
  if (auto base = non_empty_folder(app_data)) return store_under(*base);
  if (auto base = non_empty_folder(local_app_data)) return store_under(*base);
  if (fallback_base && !fallback_base->empty()) return store_under(*fallback_base);
  return std::nullopt;
}

std::optional<std::filesystem::path> samples_store_dir() {
  const std::optional<std::string> app_data = platform::env_var("APPDATA");
  const std::optional<std::string> local_app_data = platform::env_var("LOCALAPPDATA");
  // The same emptiness test as in the overload above, so passing no fallback here cannot lose a
  // folder.
  if (non_empty_folder(app_data) || non_empty_folder(local_app_data)) {
    return samples_store_dir(app_data, local_app_data, std::nullopt);
  }
  return samples_store_dir(std::nullopt, std::nullopt, platform::user_fallback_base_dir());
}

std::optional<std::filesystem::path> last_samples_root(const std::filesystem::path& store) {
  const std::optional<std::string> text = platform::read_whole_regular_file(store / kLastRootFile);
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  const nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto root = document.find("root");
  if (root == document.end() || !root->is_string()) return std::nullopt;
  std::filesystem::path folder = platform::path_from_utf8(root->get_ref<const std::string&>());
  // The error_code form returns false when the check itself fails, for example on a drive that is
  // gone, instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

std::expected<void, StoreWriteError> write_last_samples_root(const std::filesystem::path& store,
                                                             const std::filesystem::path& root) {
  // The folder must exist before the file is written into it; a failure here names the folder, a
  // later one the file.
  if (auto made = platform::ensure_private_dir(store); !made) {
    return std::unexpected(StoreWriteError{store, std::move(made.error().message)});
  }
  // dump() throws on a string that is not valid UTF-8, so the path text goes through lossy_utf8
  // first. The single pair with a string first becomes an object, not an array.
  const nlohmann::json record{{"root", lossy_utf8(platform::path_to_utf8(root))}};
  if (auto written = platform::write_private_file(store, kLastRootFile, record.dump()); !written) {
    return std::unexpected(StoreWriteError{store / kLastRootFile, std::move(written.error().message)});
  }
  return {};
}

}  // namespace common
