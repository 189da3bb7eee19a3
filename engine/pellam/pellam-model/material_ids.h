#pragma once
// What every command that adds a material to a Sound shares: the Sound's
// materials as the commands see them, the id a new one is given, and the
// checks a material handed in over the socket passes before it is listed.
// A material's "path" is kept as a hint only: the material side opens a
// file solely by locate's road, which takes it when its content hashes to
// the stored "hash", so the hash must be one that road can read.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-model/sound_material.h"
#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

inline constexpr std::size_t kMaxSoundMaterials = 64;
inline constexpr std::size_t kMaterialNameChars = 128;  // Unicode scalar values
inline constexpr std::size_t kMaterialPathBytes = 512;

// The elements of "materials" that read_material_ref reads, in list order;
// none when "materials" is absent or no list.
std::vector<SoundMaterial> doc_materials(const WorkingDoc& doc);

// The first "m1", "m2", ... that no material of the document carries: not
// a listed one, not an unreadable element of "materials", not one the
// document keeps aside under "unknown" → "materials" (those are written
// back with the Sound, so their ids are taken too).
std::string new_material_id(std::span<const SoundMaterial> materials, const WorkingDoc& doc);

// "sha256:" and 64 lower-case hexadecimal digits: the form MaterialHash
// writes, and the only one a new material may carry.
bool material_hash_is_canonical(std::string_view hash);

// The bounds of a material that is about to be listed, beside `listed`
// others: "a Sound lists at most 64 Materials" (limit) and "a Material's
// name is at most 128 characters and its path 512" (invalid params).
CommandResult<void> check_new_material(std::size_t listed, const SoundMaterial& material);

}  // namespace pellam
