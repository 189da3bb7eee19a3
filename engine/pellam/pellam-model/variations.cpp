/*
 * Reads Variation rows and command params out of JSON, and builds the row that a store writes.
 * Rows that do not fit are silently left out when the document is read, while bad params give an
 * error for the caller to return. A stored row is made by taking the overlay between two states,
 * adding number and name, and measuring the finished text against the size limit. Nothing is kept
 * between calls, and only set_doc_variations changes a document.
 */
#include "engine/pellam/pellam-model/variations.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/state_delta.h"
#include "engine/pellam/pellam-model/validate.h"
#include "engine/pellam/pellam-model/write.h"

namespace pellam {
namespace variation_helpers {

using Json = nlohmann::json;

// The row's "n" when it is a whole number 1..8.
std::optional<std::int64_t> stored_number(const Json& row) {
  const Json* n = json_member(row, "n");
  if (n == nullptr) return std::nullopt;
  const std::optional<std::int64_t> whole = json_whole_number(*n);
  if (!whole || *whole < 1 || *whole > kVariationCount) return std::nullopt;
  return whole;
}

// The type is tested because size() on a JSON text or number returns 1, which would count as a
// control.
std::size_t container_size(const Json* value) {
  return value != nullptr && (value->is_object() || value->is_array()) ? value->size() : 0;
}

CommandResult<double> unit_coordinate(const Json* morph, std::string_view axis) {
  const Json* value = morph != nullptr ? json_member(*morph, axis) : nullptr;
  if (value != nullptr && value->is_number()) {
    const double x = value->get<double>();
    // A NaN fails both comparisons and so is refused with the rest.
    if (x >= 0.0 && x <= 1.0) return x;
  }
  return std::unexpected(invalid_params(fmt::format("morph.{} is a number from 0 to 1", axis)));
}

}  // namespace variation_helpers

using variation_helpers::Json;

std::vector<Json> variation_rows_of(const Json* value) {
  std::vector<Json> rows;
  if (value == nullptr || !value->is_array()) return rows;
  for (const Json& element : *value) {
    if (variation_helpers::stored_number(element)) rows.push_back(element);
  }
  // The filter above makes reading the number safe. The sort is stable so that, of two rows
  // numbered 3, the earlier one stays first and is the one variation_row finds.
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    return *variation_helpers::stored_number(a) < *variation_helpers::stored_number(b);
  });
  return rows;
}

std::vector<Json> doc_variations(const WorkingDoc& doc) { return variation_rows_of(doc_section(doc, "variations")); }

void set_doc_variations(WorkingDoc& doc, std::vector<Json> rows, bool drop_when_empty) {
  // Without the flag, an empty list is written as an empty array, which keeps the section in the
  // document.
  if (drop_when_empty && rows.empty()) {
    doc.sections.erase("variations");
    return;
  }
  Json array = Json::array();
  for (Json& row : rows) array.push_back(std::move(row));
  doc.sections.insert_or_assign("variations", std::move(array));
}

CommandResult<std::uint8_t> read_variation_number(const Json& params, bool zero_allowed) {
  const Json* n = json_member(params, "n");
  const std::optional<std::int64_t> whole = n != nullptr ? json_whole_number(*n) : std::nullopt;
  if (!whole) return std::unexpected(invalid_params("n is required (a Variation number from 1 to 8)"));
  const std::int64_t lowest = zero_allowed ? 0 : 1;
  // Tested on the 64-bit value, before narrowing: 257 cast to eight bits would pass for 1.
  if (*whole < lowest || *whole > kVariationCount) {
    return std::unexpected(invalid_params(fmt::format("n is a Variation number from {} to 8", lowest)));
  }
  return static_cast<std::uint8_t>(*whole);
}

// There are three outcomes: an error, an empty optional for no morph, and a point. Callers must
// test the result first and the optional inside it second.
CommandResult<std::optional<MorphPoint>> read_morph_point(const Json& params) {
  const Json* morph = json_member(params, "morph");
  if (morph == nullptr) return std::optional<MorphPoint>{};
  const CommandResult<double> x = variation_helpers::unit_coordinate(morph, "x");
  if (!x) return std::unexpected(x.error());
  const CommandResult<double> y = variation_helpers::unit_coordinate(morph, "y");
  if (!y) return std::unexpected(y.error());
  return std::optional<MorphPoint>{MorphPoint{*x, *y}};
}

CommandResult<MorphCorners> read_corner_list(const WorkingDoc& doc, const Json& params) {
  const Json* corners = json_member(params, "corners");
  if (corners == nullptr || corners->is_null()) return read_corners(doc.sections);
  if (corners->is_array() && corners->size() == 4) {
    MorphCorners list{};
    bool whole = true;
    // Stops at the first bad entry: 0, 3, 9, 1 ends at the 9, since 8 is the highest number. A bad
    // entry and a wrong length share the error below.
    for (std::size_t i = 0; i < 4 && whole; ++i) {
      const std::optional<std::int64_t> n = json_whole_number((*corners)[i]);
      whole = n && *n >= 0 && *n <= kVariationCount;
      if (whole) list[i] = static_cast<std::uint8_t>(*n);
    }
    if (whole) return list;
  }
  return std::unexpected(invalid_params("corners are four Variation numbers from 0 to 8"));
}

CommandResult<void> check_variation_name(std::string_view text) {
  // The limit applies to what text_chars counts, not to the size in bytes.
  const std::size_t chars = text_chars(text);
  if (chars > kVariationNameChars) {
    return std::unexpected(invalid_params(
        fmt::format("a Variation name is at most {} characters ({} given)", kVariationNameChars, chars)));
  }
  return {};
}

// A member that is missing or of another type adds nothing. Five params, two routes and one assign
// entry give 8.
std::size_t variation_control_count(const Json& row) {
  return variation_helpers::container_size(json_member(row, "params")) +
         variation_helpers::container_size(json_member(row, "routes")) +
         variation_helpers::container_size(json_member(row, "assign"));
}

CommandResult<std::size_t> check_variation_size(const Json& row) {
  const std::size_t bytes = common::json_text_size(row);
  // The size is handed back so that the caller need not write the row out again to report it.
  if (bytes <= kMaxVariationBytes) return bytes;
  // How many controls of this row's average size would have fitted: a hint
  // for the user, not a promise.
  const std::size_t controls = std::max<std::size_t>(variation_control_count(row), 1);
  // The floors of 1 keep both divisions from dividing by zero, as with a row that has no counted
  // controls. A row of 9000 bytes with 90 controls gives 100 bytes each, so the hint is the limit
  // divided by 100.
  const std::size_t per_control = std::max<std::size_t>(bytes / controls, 1);
  const Json* n = json_member(row, "n");
  // The number serves only the message, and 0 stands in when the row has none.
  const std::int64_t number = n != nullptr ? json_whole_number(*n).value_or(0) : 0;
  return std::unexpected(command_error(
      kLimit, fmt::format("Variation {} would take {} bytes; a Variation holds at most {} (about {} controls). "
                          "Save this as a new Sound instead.",
                          number, bytes, kMaxVariationBytes, kMaxVariationBytes / per_control)));
}

// The pointer leads into the caller's rows and is good only while they stay in place. A row whose
// "n" is missing or not whole matches no number, so unfiltered rows may be passed.
const Json* variation_row(std::span<const Json> rows, std::int64_t n) {
  for (const Json& row : rows) {
    const Json* number = json_member(row, "n");
    if (number != nullptr && json_whole_number(*number) == n) return &row;
  }
  return nullptr;
}

std::string doc_name(const Json& value) {
  return json_text_member(value, "name");
}

// Leaves rows untouched: the caller gets the new row and a copy of the one it would replace, and
// writes them back itself.
CommandResult<StoredVariation> var_store_body(std::span<const Json> rows, const SoundState& base,
                                              const SoundState& target, std::int64_t n, std::string_view name) {
  if (n < 1 || n > kVariationCount) {
    return std::unexpected(invalid_params(fmt::format("n is a Variation number from 1 to {}", kVariationCount)));
  }
  if (CommandResult<void> named = check_variation_name(name); !named) return std::unexpected(named.error());

  StoredVariation stored;
  const Json* old_row = variation_row(rows, n);
  if (old_row != nullptr) stored.replaced = *old_row;
  std::string stored_name(name);
  // An empty name keeps the name the slot already had. With no old row, n 3 becomes "Variation 3",
  // which at 11 characters is within the limit of 12.
  if (stored_name.empty() && old_row != nullptr) stored_name = doc_name(*old_row);
  if (stored_name.empty()) stored_name = fmt::format("Variation {}", n);

  stored.row = Json{{"n", static_cast<std::uint64_t>(n)}, {"name", std::move(stored_name)}};
  Json overlay = state_overlay(base, target);
  for (auto member = overlay.begin(); member != overlay.end(); ++member) stored.row[member.key()] = std::move(*member);

  // Measured last, because the number, name and overlay all count towards the limit.
  const CommandResult<std::size_t> size = check_variation_size(stored.row);
  if (!size) return std::unexpected(size.error());
  stored.size = *size;
  stored.controls = variation_control_count(stored.row);
  return stored;
}

SoundState variation_base(const Json& params) {
  const Json* base = json_member(params, "base");
  return base != nullptr ? SoundState::from_json(*base) : SoundState::from_defaults();
}

}  // namespace pellam
