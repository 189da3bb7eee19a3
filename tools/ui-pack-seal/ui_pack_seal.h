#pragma once
// Sealing a folder of editor files into a UI pack (common/ui_pack_format.h):
// each file an entry named by its path relative to the folder, with
// forward slashes; the index sorted by id; the bodies laid out after the
// index tag in index order; a fresh salt per pack.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/ui_pack_format.h"

namespace ui_pack_seal {

struct PackFile {
  std::string name;   // UTF-8, as the module asks for it
  std::string bytes;  // plain content
};

// The sealed pack's bytes; an error when a file is 4 GiB or more or two
// names share an id.
std::expected<std::vector<std::uint8_t>, std::string> seal_pack(
    const std::vector<PackFile>& files, std::span<const std::uint8_t, common::kPackKeySize> key,
    const common::PackSalt& salt);

// A salt from the system's random generator.
common::PackSalt random_salt();

// Every regular file under the folder, in no particular order.
std::expected<std::vector<PackFile>, std::string> read_folder(const std::filesystem::path& folder);

// A key file of exactly 32 bytes.
std::expected<common::PackKey, std::string> read_key_file(const std::filesystem::path& path);

// Seals the folder into the pack file, replacing it whole.
std::expected<void, std::string> seal_folder(const std::filesystem::path& folder, const std::filesystem::path& pack,
                                             std::span<const std::uint8_t, common::kPackKeySize> key);

}  // namespace ui_pack_seal
