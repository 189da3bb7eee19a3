#pragma once
// The sample library's per-user store folder, where it keeps "last.json"
// and its library and index files; the material search reads "last.json"
// there too, to search the folder the user opened last.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace common {

inline constexpr std::string_view kLastRootFile = "last.json";

// APPDATA when set and not empty, else LOCALAPPDATA when set and not empty,
// else the user's own fallback base folder, joined with "Plinthwork" and
// "samples". Never the shared temporary folder, which other users may
// write to; none when nothing names a folder, and the library then keeps
// what it knows in memory only. Nothing is created here.
std::optional<std::filesystem::path> samples_store_dir(const std::optional<std::string>& app_data,
                                                       const std::optional<std::string>& local_app_data,
                                                       const std::optional<std::filesystem::path>& fallback_base);
// From the process's environment; the fallback base is asked for only when
// neither variable names a folder.
std::optional<std::filesystem::path> samples_store_dir();

// The folder "last.json" in `store` names, when it still is a folder. A
// missing, unreadable or malformed file, or one without a string "root",
// names none.
std::optional<std::filesystem::path> last_samples_root(const std::filesystem::path& store);

// Writes {"root": the path as text} compactly as "last.json", making the
// store folder (owner-only) first. The path or folder that failed and why.
struct StoreWriteError {
  std::filesystem::path path;
  std::string message;
};
std::expected<void, StoreWriteError> write_last_samples_root(const std::filesystem::path& store,
                                                             const std::filesystem::path& root);

}  // namespace common
