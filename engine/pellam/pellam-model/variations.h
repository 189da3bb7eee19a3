#pragma once
// What the three Variations commands share: the document's Variation rows
// and how they are written back, the readers of a Variation number, an XY
// point and a corner list from params, the checks of a Variation's name and
// size, and the building of a stored row from two states.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/morph.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

// Variations are numbered 1..8; 0 names the base where a number may be it.
inline constexpr std::int64_t kVariationCount = 8;
inline constexpr std::size_t kVariationNameChars = 12;

// The rows of a JSON array that are objects with a whole "n" 1..8, sorted
// by "n" (rows of one number keep their order); a value that is no array
// gives none.
std::vector<nlohmann::json> variation_rows_of(const nlohmann::json* value);

// The document's "variations" section read that way.
std::vector<nlohmann::json> doc_variations(const WorkingDoc& doc);

// With drop_when_empty and no rows the section goes; otherwise it becomes
// the rows as an array.
void set_doc_variations(WorkingDoc& doc, std::vector<nlohmann::json> rows, bool drop_when_empty);

// The param "n": "n is required (a Variation number from 1 to 8)" when it is
// no whole number, "n is a Variation number from {} to 8" out of range.
CommandResult<std::uint8_t> read_variation_number(const nlohmann::json& params, bool zero_allowed);

struct MorphPoint {
  double x = 0.0;
  double y = 0.0;
};

// None without a "morph" member; else "morph"."x" and "morph"."y", each a
// number 0..1.
CommandResult<std::optional<MorphPoint>> read_morph_point(const nlohmann::json& params);

// The param "corners" (four whole numbers 0..8), or the document's corners
// when it is absent or null.
CommandResult<MorphCorners> read_corner_list(const WorkingDoc& doc, const nlohmann::json& params);

// At most kVariationNameChars characters; empty text passes.
CommandResult<void> check_variation_name(std::string_view text);

// The row's compact text size when it is at most kMaxVariationBytes, else
// the "limit" error with an estimate of the controls that would fit.
CommandResult<std::size_t> check_variation_size(const nlohmann::json& row);

// Members of "params" plus elements of "routes" plus members of "assign".
std::size_t variation_control_count(const nlohmann::json& row);

struct StoredVariation {
  nlohmann::json row;
  std::optional<nlohmann::json> replaced;  // the first row of that number
  std::size_t size = 0;
  std::size_t controls = 0;
};

// Variation n as the overlay that turns base into target, named `name`, or
// the replaced row's name, or "Variation {n}".
CommandResult<StoredVariation> var_store_body(std::span<const nlohmann::json> rows, const SoundState& base,
                                              const SoundState& target, std::int64_t n, std::string_view name);

// The value's "name" when it is text, else empty.
std::string doc_name(const nlohmann::json& value);

// The first row numbered n, or null.
const nlohmann::json* variation_row(std::span<const nlohmann::json> rows, std::int64_t n);

// The param "base" as a state when present, else every row at its default.
SoundState variation_base(const nlohmann::json& params);

}  // namespace pellam
