#include "engine/pellam/pellam-engines/checked_row.h"

#include <cmath>

namespace pellam {

std::optional<ParamRef> bind_checked_row(const ParamTableView& table, std::string_view key) {
  const std::optional<std::uint16_t> slot = table.find(key);
  if (!slot || *slot >= table.len()) return std::nullopt;
  return ParamRef{.tag = RefTag::Slot, .slot = *slot, .literal = table.default_value(*slot)};
}

float row_mod_offset(const ParamRef& ref, const BankView& view) {
  if (ref.tag != RefTag::Slot) return 0.0f;
  const float over = layer_value(view.layer, ref.slot);
  if (std::isnan(over)) return 0.0f;
  const float offset = over - row_base_value(ref, view);
  return std::isfinite(offset) ? offset : 0.0f;
}

}  // namespace pellam
