#pragma once
// The sample library's store folder, where it keeps last.json and its
// library and index files; the material search reads last.json there too.

#include <filesystem>
#include <optional>
#include <string>

namespace common {

// APPDATA (when set and not empty), else the system's temporary folder,
// joined with "Plinthwork" and "samples".
std::filesystem::path samples_store_dir(const std::optional<std::string>& app_data);
std::filesystem::path samples_store_dir();

}  // namespace common
