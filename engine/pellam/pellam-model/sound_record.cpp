/*
 * Converts a material entry between JSON and its record, and files values into the set-aside store
 * by section. Reading checks the required members and gives nothing when one fails, while writing
 * puts out every member unchecked. The two store functions create a section on first use and leave
 * one of the wrong type untouched.
 */
#include "engine/pellam/pellam-model/sound_record.h"

#include <utility>

namespace pellam {

std::optional<SoundMaterial> read_material_ref(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  // Gives a pointer into value, not a copy, and null both for a missing member and for one that is
  // not a string.
  const auto text_of = [&value](const char* member) -> const std::string* {
    const auto found = value.find(member);
    if (found == value.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
  };
  SoundMaterial material;
  const std::string* id = text_of("id");
  if (id == nullptr || id->empty() || id->size() > 64) return std::nullopt;
  material.id = *id;
  const std::string* hash = text_of("hash");
  // "sha256:" is 7 characters long, so the bare prefix is refused. What follows it is not checked
  // for length or digits.
  if (hash == nullptr || hash->size() <= 7 || hash->compare(0, 7, "sha256:") != 0) return std::nullopt;
  material.hash = *hash;
  const std::string* kind = text_of("kind");
  if (kind == nullptr || (*kind != "table" && *kind != "zoneset" && *kind != "recording")) {
    return std::nullopt;
  }
  material.kind = *kind;
  // A "name" or "path" of another type leaves the text empty and does not refuse the entry.
  if (const std::string* name = text_of("name")) material.name = *name;
  if (const std::string* path = text_of("path")) material.path = *path;
  return material;
}

nlohmann::json material_to_json(const SoundMaterial& material) {
  return nlohmann::json{{"id", material.id},
                        {"kind", material.kind},
                        {"hash", material.hash},
                        {"name", material.name},
                        {"path", material.path}};
}

void set_aside_member(SetAsideStore& store, std::string_view section, std::string_view key,
                      nlohmann::json value) {
  // try_emplace leaves an existing section as it is, so earlier entries survive.
  auto [place, added] = store.try_emplace(std::string(section), nlohmann::json::object());
  if (!place->second.is_object()) return;
  // A second value under the same key replaces the first.
  place->second[std::string(key)] = std::move(value);
}

void set_aside_row(SetAsideStore& store, std::string_view section, nlohmann::json value) {
  auto [place, added] = store.try_emplace(std::string(section), nlohmann::json::array());
  if (!place->second.is_array()) return;
  // Rows keep the order of the calls, and equal rows are all kept.
  place->second.push_back(std::move(value));
}

}  // namespace pellam
