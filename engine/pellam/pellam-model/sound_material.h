#pragma once
// One entry of a Sound's "materials": the texts that name a recording, zone
// set or table and the content hash it was made from, with its JSON form.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pellam {

struct SoundMaterial {
  std::string id;
  std::string hash;  // "sha256:" and 64 hexadecimal digits
  std::string name;
  std::string kind;  // "recording", "zoneset" or "table"
  std::string path;
  friend bool operator==(const SoundMaterial&, const SoundMaterial&) = default;
};

// None for anything but an object with an "id" of 1 to 64 bytes, a "hash"
// of "sha256:" and at least one more byte, and a "kind" of "table",
// "zoneset" or "recording". "name" and "path" are empty unless they are
// strings. Never says why: the caller sets a refused entry aside whole.
std::optional<SoundMaterial> read_material_ref(const nlohmann::json& value);

// {"id", "kind", "hash", "name", "path"}, every member a string, empty
// texts included.
nlohmann::json material_to_json(const SoundMaterial& material);

}  // namespace pellam
