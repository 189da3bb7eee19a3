#include "engine/pellam/pellam-model/material_ids.h"

#include <optional>
#include <set>

#include <fmt/format.h>

#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/validate.h"

namespace pellam {
namespace material_id_scan {

using nlohmann::json;

// The "id" texts of every element of a list, readable or not.
void collect_list_ids(const json* list, std::set<std::string, std::less<>>& ids) {
  if (list == nullptr || !list->is_array()) return;
  for (const json& element : *list) {
    const json* id = json_member(element, "id");
    if (id != nullptr && id->is_string()) ids.insert(id->get<std::string>());
  }
}

}  // namespace material_id_scan

using nlohmann::json;

std::vector<SoundMaterial> doc_materials(const WorkingDoc& doc) {
  std::vector<SoundMaterial> materials;
  const json* list = doc_section(doc, "materials");
  if (list == nullptr || !list->is_array()) return materials;
  for (const json& element : *list) {
    if (std::optional<SoundMaterial> material = read_material_ref(element)) materials.push_back(std::move(*material));
  }
  return materials;
}

std::string new_material_id(std::span<const SoundMaterial> materials, const WorkingDoc& doc) {
  std::set<std::string, std::less<>> taken;
  for (const SoundMaterial& material : materials) taken.insert(material.id);
  material_id_scan::collect_list_ids(doc_section(doc, "materials"), taken);
  if (const json* unknown = doc_section(doc, "unknown")) {
    material_id_scan::collect_list_ids(json_member(*unknown, "materials"), taken);
  }
  // At most taken.size() candidates are taken, so this ends by then.
  for (std::size_t k = 1;; ++k) {
    std::string candidate = fmt::format("m{}", k);
    if (!taken.contains(candidate)) return candidate;
  }
}

bool material_hash_is_canonical(std::string_view hash) {
  const std::optional<MaterialHash> parsed = MaterialHash::parse(hash);
  // parse also takes bare digits and upper case; only the written form is
  // what a document stores and compares byte for byte.
  return parsed.has_value() && parsed->to_text() == hash;
}

CommandResult<void> check_new_material(std::size_t listed, const SoundMaterial& material) {
  if (listed >= kMaxSoundMaterials) {
    return std::unexpected(
        command_error(kLimit, fmt::format("a Sound lists at most {} Materials", kMaxSoundMaterials)));
  }
  if (text_chars(material.name) > kMaterialNameChars || material.path.size() > kMaterialPathBytes) {
    return std::unexpected(invalid_params(fmt::format("a Material's name is at most {} characters and its path {}",
                                                      kMaterialNameChars, kMaterialPathBytes)));
  }
  return {};
}

}  // namespace pellam
