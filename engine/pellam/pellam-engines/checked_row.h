#pragma once
// Binding one row of the parameter table for an engine's per-block fill. A
// slot the bank may not cover is refused here, off the audio thread, rather
// than read past the bank while rendering.

#include <optional>
#include <string_view>

#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// A bank reference to the row named `key`, its literal the row's default; none
// when the table has no such row or hands out a slot not below its row count.
std::optional<ParamRef> bind_checked_row(const ParamTableView& table, std::string_view key);

// The modulation offset of a bound row: the override layer's value minus the
// base bank's, 0 where no layer holds a value or the difference is not finite.
float row_mod_offset(const ParamRef& ref, const BankView& view);

// The base bank's value of a bound row, ignoring the override layer.
inline float row_base_value(const ParamRef& ref, const BankView& view) {
  return ref.read(BankView{.bank = view.bank, .layer = {}});
}

}  // namespace pellam
