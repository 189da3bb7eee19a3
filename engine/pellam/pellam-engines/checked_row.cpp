/*
 * Looks up parameter rows by key, refusing slots outside the table, and measures how far the
 * override layer moves a bound row from its base. bind_checked_row goes through checked_slot
 * first, so the default is read only for a slot below the row count.
 */
#include "engine/pellam/pellam-engines/checked_row.h"

#include <cmath>

namespace pellam {

std::optional<std::uint16_t> checked_slot(const ParamTableView& table, std::string_view key) {
  const std::optional<std::uint16_t> slot = table.find(key);
  if (!slot || *slot >= table.len()) return std::nullopt;
  return slot;
}

std::string source_row_prefix(std::uint8_t part, std::string_view family, unsigned source) {
  std::string prefix = part != 0 ? "b." : "a.";
  prefix.append(family);
  prefix += std::to_string(source);
  prefix += '.';
  return prefix;
}

std::optional<ParamRef> bind_checked_row(const ParamTableView& table, std::string_view key) {
  const std::optional<std::uint16_t> slot = checked_slot(table, key);
  if (!slot) return std::nullopt;
  return ParamRef{.tag = RefTag::Slot, .slot = *slot, .literal = table.default_value(*slot)};
}

float row_mod_offset(const ParamRef& ref, const BankView& view) {
  if (ref.tag != RefTag::Slot) return 0.0f;
  // NaN means the layer holds no value here, so it must not reach the subtraction.
  const float over = layer_value(view.layer, ref.slot);
  if (std::isnan(over)) return 0.0f;
  const float offset = over - row_base_value(ref, view);
  return std::isfinite(offset) ? offset : 0.0f;
}

}  // namespace pellam
