// The materials a stored Sound lists, found again as the materials thread
// does before the voice plays them: each entry's path tried against the
// library folder, else the folder searched by name and length. The library
// is a few sample files (samples/, copied into the run's own folder); the
// document is any JSON. Whatever it says, a file is taken only when its
// decoded samples hash to the entry's hash, a search never leaves the
// folder, and every near miss is one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-material/decode.h"
#include "engine/pellam/pellam-material/locate.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scratch_folder.h"
#include "platform/platform.h"

namespace fuzz_material_relink {

namespace {

namespace fs = std::filesystem;

// Far below the loader's 256 MiB: the run's malloc limit is lower still.
constexpr pellam::MaterialLimits kRelinkLimits{std::uint64_t{16} << 20, 256, 600.0f};
// Entries past these are not read: each may decode every library file.
constexpr std::size_t kRelinkEntries = 8;

const fuzz::ScratchFolder& relink_folder() {
  static const fuzz::ScratchFolder folder("material-relink", [](const fuzz::ScratchFolder& made) {
    fs::copy(TRELK_FUZZ_SAMPLES, made.path() / "library", fs::copy_options::recursive);
  });
  return folder;
}

std::string relink_text(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool relink_below(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

void require_hash(const fs::path& path, const pellam::MaterialHash& hash, const char* promise) {
  pellam::PlainJobContext job;
  const auto found = pellam::hash_audio_file(platform::path_to_utf8(path), kRelinkLimits, job);
  fuzz::require(found.has_value() && *found == hash, promise);
}

void relink_entry(const nlohmann::json& entry, const fs::path& library) {
  const std::optional<pellam::MaterialHash> hash = pellam::MaterialHash::parse(relink_text(entry, "hash"));
  if (!hash) return;
  const std::string stored = relink_text(entry, "path");
  const pellam::MaterialRoots roots{library, std::nullopt};
  const pellam::PathResolution resolved = pellam::resolve_material_path(roots, stored, *hash, kRelinkLimits);
  if (const fs::path* path = resolved.found()) {
    require_hash(*path, *hash, "a stored path is taken only for the same samples");
    return;
  }

  pellam::RelinkTarget target;
  target.file_name = fs::path(platform::path_from_utf8(stored)).filename().string();
  if (const std::string name = relink_text(entry, "name"); !name.empty()) target.file_name = name;
  target.hash = *hash;
  if (const auto frames = entry.find("frames"); frames != entry.end() && frames->is_number_unsigned()) {
    target.frames = frames->get<std::uint64_t>();
  }
  pellam::PlainJobContext job;
  const fs::path folders[] = {library};
  const pellam::RelinkResult result = pellam::relink_search(folders, target, kRelinkLimits, job);
  if (result.found) {
    fuzz::require(relink_below(*result.found, library), "a search finds files inside its folders only");
    require_hash(*result.found, *hash, "a search takes a file only for the same samples");
  }
  for (const pellam::NearMiss& miss : result.near_misses) {
    if (const auto* length = std::get_if<pellam::NearMiss::LengthDiffers>(&miss.value)) {
      fuzz::require(relink_below(length->path, library), "a near miss lies inside the folders");
      fuzz::require(target.frames && length->frames_found != length->frames_expected &&
                        length->frames_expected == *target.frames,
                    "a length near miss differs from the length looked for");
    } else {
      const auto& content = std::get<pellam::NearMiss::ContentDiffers>(miss.value);
      fuzz::require(relink_below(content.path, library), "a near miss lies inside the folders");
    }
  }
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json document = nlohmann::json::parse(fuzz::text_of(data, size), nullptr, false);
  if (!document.is_object()) return 0;
  const auto materials = document.find("materials");
  if (materials == document.end() || !materials->is_array()) return 0;
  const fs::path library = relink_folder().path() / "library";
  std::size_t read = 0;
  for (const nlohmann::json& entry : *materials) {
    if (read++ == kRelinkEntries) break;
    if (entry.is_object()) relink_entry(entry, library);
  }
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"material_relink", test_one_input, nullptr});

}  // namespace fuzz_material_relink
