#include "engine/pellam/pellam-model/row_filters.h"

#include <bitset>
#include <optional>

#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/validate.h"

namespace pellam {

namespace row_filters_detail {

using Json = nlohmann::json;

std::optional<std::int64_t> whole_member(const Json& row, const char* name) {
  if (!row.is_object()) return std::nullopt;
  const auto found = row.find(name);
  if (found == row.end()) return std::nullopt;
  return json_whole_number(*found);
}

}  // namespace row_filters_detail

void drop_maps_with_cc(JsonRows& rows, std::uint8_t cc) {
  // One pass from the front: kept rows move down over the dropped ones.
  std::erase_if(rows, [cc](const nlohmann::json& row) {
    const std::optional<std::int64_t> number = row_filters_detail::whole_member(row, "cc");
    return number && *number == cc;
  });
}

void drop_rows_of_variation(JsonRows& rows, std::uint8_t n) {
  std::erase_if(rows, [n](const nlohmann::json& row) {
    const std::int64_t number = row_filters_detail::whole_member(row, "n").value_or(0);
    return static_cast<std::uint8_t>(number) == n;
  });
}

void keep_numbered_variations(JsonRows& rows) {
  std::erase_if(rows, [](const nlohmann::json& row) {
    const std::optional<std::int64_t> number = row_filters_detail::whole_member(row, "n");
    return !number || *number < 1 || *number > 8;
  });
}

void drop_routes_in_slots(JsonRows& rows, std::span<const std::uint8_t> slots) {
  // One bit a slot: the same answer as scanning the list, at any length.
  std::bitset<65> listed;
  for (const std::uint8_t slot : slots) {
    if (slot >= 1 && slot <= 64) listed.set(slot);
  }
  std::erase_if(rows, [&listed](const nlohmann::json& row) {
    const std::optional<std::int64_t> slot = row_filters_detail::whole_member(row, "slot");
    return slot && *slot >= 1 && *slot <= 64 && listed.test(static_cast<std::size_t>(*slot));
  });
}

void drop_invalid_tips(JsonRows& rows) {
  std::erase_if(rows, [](const nlohmann::json& row) { return !validate_tip(row).has_value(); });
}

}  // namespace pellam
