#pragma once
// Finding a parameter row by key and what a row allows, for the global
// table through its name index (built once) and for any other table through
// its view; and the one reading of whole numbers in JSON.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// An integer within 64 bits, or a float with no fraction below 9e15 in
// magnitude; none for anything else (a number written as text included).
std::optional<std::int64_t> json_whole_number(const nlohmann::json& value);

struct ParamKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// Row key to row index; where a table holds a key twice, the later row's
// index wins.
using ParamNameIndex = std::unordered_map<std::string, std::uint16_t, ParamKeyHash, std::equal_to<>>;

// The rows' keys numbered from `first` on.
ParamNameIndex build_param_name_index(std::span<const ParamRow> rows, std::uint16_t first);
std::optional<std::uint16_t> param_index_by_name(const ParamNameIndex& index, std::string_view key);

// The name index of the view's rows 0..len - 1. For the global table's own
// view it is the global index itself, lent and not copied (its owner is the
// process, so the pointer owns nothing).
std::shared_ptr<const ParamNameIndex> param_name_index(const ParamTableView& view);

// The row of the key in the global table; a key held twice gives the later
// row.
std::optional<std::uint16_t> param_index(std::string_view key);
// The global name index when `view` is the global table's own view, else
// the view's own search.
std::optional<std::uint16_t> param_row_find(const ParamTableView& view, std::string_view key);
// The global row's 64-bit figures where the view's row agrees with it (same
// index, same key), else the view's 32-bit figures widened.
double param_row_default(const ParamTableView& view, std::uint16_t index);
std::pair<double, double> param_row_range(const ParamTableView& view, std::uint16_t index);
// The value brought into what the row allows.
double param_row_quantise(const ParamTableView& view, std::uint16_t index, double x);
// The number of positions of a choice row, 0 to its max, at least 1: the
// quantiser keeps every one of them, labelled or not (an effect slot has 32
// positions and 26 labels), so the document keeps them too.
std::uint16_t choice_positions(const ParamTableView& view, std::uint16_t index);

// The position, from 0, of the choice labelled exactly `label` in the row
// of the key. Labels are the global row's where the view's row agrees with
// it. "{key} is not a control" or "{key} has no choice {label}".
CommandResult<double> choice_index(const ParamTableView& view, std::string_view key, std::string_view label);

}  // namespace pellam
