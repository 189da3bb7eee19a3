#pragma once
// A Sound document as text: the one reader every opener of Sound text uses,
// and the writer that puts each object's members in the document's fixed
// order, so a saved Sound reads the same whoever wrote it.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The largest Sound text any opener reads.
inline constexpr std::size_t kSoundTextLimit = 1048576;

// "this file is {} and the limit is {}" (sizes in KB with one decimal) for
// a text of more than kSoundTextLimit bytes; none otherwise.
std::optional<std::string> sound_text_size_check(std::size_t bytes);

// The value of a Sound text: at most kSoundTextLimit bytes of strict JSON
// nested at most 127 levels. A later repeated member wins. The refusals are
// "this file is {} and the limit is {}" (sizes in KB with one decimal) and
// "this is not valid JSON ({})" with the reader's message, which names the
// line and column.
std::expected<nlohmann::json, std::string> read_sound_text(std::string_view text);

// Compact text of a Sound document: every object's named members in the
// document's order, others after them in byte order; "params" in the row
// order of the table, unknown keys after them in byte order.
std::string write_sound_text(const nlohmann::json& document, const ParamTableView& view);

}  // namespace pellam
