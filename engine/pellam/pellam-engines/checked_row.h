#pragma once
// Binding one row of the parameter table for an engine's per-block fill. A
// slot the bank may not cover is refused here, off the audio thread, rather
// than read past the bank while rendering.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The slot of the row named `key`; none when the table has no such row or
// hands out a slot not below its row count.
std::optional<std::uint16_t> checked_slot(const ParamTableView& table, std::string_view key);

// The key prefix of one source's rows of a family: "a.hm1." for family "hm",
// part 0, source 1; any part but 0 is layer B.
std::string source_row_prefix(std::uint8_t part, std::string_view family, unsigned source);

// A bank reference to the row named `key`, its literal the row's default; none
// when the table has no such row or hands out a slot not below its row count.
std::optional<ParamRef> bind_checked_row(const ParamTableView& table, std::string_view key);

// Binds a set of rows all or nothing: each row() that finds no usable row
// marks the set incomplete, and the binder then gives no binding at all.
class RowBinder {
 public:
  explicit RowBinder(const ParamTableView& table) : table_(table) {}
  // The row's slot; 0 when it is missing, and the set is incomplete.
  std::uint16_t row(std::string_view key) {
    const std::optional<std::uint16_t> slot = checked_slot(table_, key);
    complete_ = complete_ && slot.has_value();
    return slot.value_or(0);
  }
  bool complete() const { return complete_; }

 private:
  const ParamTableView& table_;
  bool complete_ = true;
};

// A choice read from a row with `count` choices held to the last of them; 0
// when the row has no choices.
inline std::uint32_t limited_choice(std::uint32_t choice, std::uint32_t count) {
  return count > 0 ? (choice < count ? choice : count - 1) : 0;
}

// The modulation offset of a bound row: the override layer's value minus the
// base bank's, 0 where no layer holds a value or the difference is not finite.
float row_mod_offset(const ParamRef& ref, const BankView& view);

// The base bank's value of a bound row, ignoring the override layer.
inline float row_base_value(const ParamRef& ref, const BankView& view) {
  return ref.read(BankView{.bank = view.bank, .layer = {}});
}

}  // namespace pellam
