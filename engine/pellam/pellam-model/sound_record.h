#pragma once
// The Sound as the engine, the commands and the writer hold it: every
// parameter value in row order and the sections of the Sound document read
// into records, plus the store of what a conversion could not take, so that
// writing the Sound back returns it where the document had it. The notes a
// conversion gives say what it set aside or adjusted.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-mod/sound_route.h"
#include "engine/pellam/pellam-model/sound_material.h"

namespace pellam {

inline constexpr std::uint32_t kDefaultSoundSeed = 527113;
inline constexpr std::uint32_t kMaxSoundSeed = 999999;
inline constexpr std::size_t kMaxSoundNameChars = 64;
inline constexpr std::size_t kMaxVariations = 8;
inline constexpr std::size_t kMaxVariationNameChars = 12;
inline constexpr std::size_t kMaxMacroLabelChars = 16;

enum class SoundNoteKind : std::uint8_t {
  SetAside,         // now lies in the set-aside store
  Adjusted,         // clamped, cut short, replaced by a default or dropped
  MissingMaterial,  // an assignment names an id no material carries; kept
};

struct SoundNote {
  SoundNoteKind kind = SoundNoteKind::Adjusted;
  std::string text;
  friend bool operator==(const SoundNote&, const SoundNote&) = default;
};

using SoundNotes = std::vector<SoundNote>;

// Section name to an object or an array: "choices", "params", "routes",
// "route_fields", "curves", "steps", "assign", "macros", "materials",
// "material_fields", "variations" and "members". Keys in byte order.
using SetAsideStore = nlohmann::json::object_t;

// Semitone 0 first.
using ScaleFlags = std::array<bool, 12>;

struct Sound {
  std::string name;                      // at most 64 characters
  std::vector<double> values;            // one per row of the table view
  std::vector<SoundRoute> routes;        // one per slot, ascending slot
  std::vector<nlohmann::json> variations;  // at most 8, ascending "n"
  std::vector<SoundMaterial> materials;  // ids unique, document order
  nlohmann::json meta;                   // null when none
  std::optional<nlohmann::json> tuning;
  std::map<std::string, nlohmann::json> curves;  // control key to drawing
  std::map<std::string, nlohmann::json> steps;   // "a.pat", "b.pat"
  std::map<std::string, std::string> assign;     // material target to id
  std::map<std::string, std::string> macros;     // macro or XY key to label
  std::map<std::string, std::uint32_t> alg;      // family to version
  SetAsideStore unknown;
  std::optional<ScaleFlags> scale;
  // None when the document places none: the pad then takes Variations 1
  // to 4, so four zeros the user set are a placement of their own.
  std::optional<std::array<std::uint8_t, 4>> corners;
  std::uint32_t seed = kDefaultSoundSeed;

  friend bool operator==(const Sound&, const Sound&) = default;
};

struct SoundConversion {
  Sound sound;
  SoundNotes notes;  // in the order they arose
};

// Puts the value under the key of the store's object section, made empty
// when missing; a section that is no object drops the value.
void set_aside_member(SetAsideStore& store, std::string_view section, std::string_view key,
                      nlohmann::json value);
// Appends the value to the store's array section, made empty when missing;
// a section that is no array drops the value.
void set_aside_row(SetAsideStore& store, std::string_view section, nlohmann::json value);

}  // namespace pellam
