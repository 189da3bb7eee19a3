#include "engine/pellam/pellam-model/param_lookups.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/once.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// Beyond this a double no longer holds every whole number near it, so a
// "whole" float there may be a rounded fraction.
constexpr double kWholeFloatLimit = 9e15;

std::optional<std::int64_t> whole_float(double x) {
  if (!std::isfinite(x) || std::fabs(x) >= kWholeFloatLimit || std::trunc(x) != x) return std::nullopt;
  return common::saturate_whole<std::int64_t>(x);
}

const ParamNameIndex& global_name_index() {
  static common::OnceCell<ParamNameIndex> cell;
  return cell.get_or_init([] { return build_param_name_index(param_table(), 0); });
}

bool is_global_view(const ParamTableView& view) { return &view == &param_table_view(); }

// The global row of the index when the view's row there carries its key:
// then the global row's 64-bit figures stand for the view's 32-bit ones.
const ParamRow* agreeing_row(const ParamTableView& view, std::uint16_t index) {
  const std::vector<ParamRow>& rows = param_table();
  if (index >= rows.size() || index >= view.len()) return nullptr;
  if (!is_global_view(view) && view.key(index) != rows[index].key) return nullptr;
  return &rows[index];
}

}  // namespace

std::optional<std::int64_t> json_whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    return whole_float(static_cast<double>(u));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return whole_float(value.get<double>());
  return std::nullopt;
}

ParamNameIndex build_param_name_index(std::span<const ParamRow> rows, std::uint16_t first) {
  ParamNameIndex index;
  index.reserve(rows.size());
  std::uint16_t number = first;
  for (const ParamRow& row : rows) index.insert_or_assign(row.key, number++);
  return index;
}

std::optional<std::uint16_t> param_index_by_name(const ParamNameIndex& index, std::string_view key) {
  const auto found = index.find(key);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<const ParamNameIndex> param_name_index(const ParamTableView& view) {
  if (is_global_view(view)) return std::shared_ptr<const ParamNameIndex>(std::shared_ptr<void>(), &global_name_index());
  auto index = std::make_shared<ParamNameIndex>();
  index->reserve(view.len());
  for (std::size_t i = 0; i < view.len(); ++i) {
    const auto number = static_cast<std::uint16_t>(i);
    index->insert_or_assign(std::string(view.key(number)), number);
  }
  return index;
}

std::optional<std::uint16_t> param_index(std::string_view key) {
  return param_index_by_name(global_name_index(), key);
}

std::optional<std::uint16_t> param_row_find(const ParamTableView& view, std::string_view key) {
  if (is_global_view(view)) return param_index(key);
  return view.find(key);
}

double param_row_default(const ParamTableView& view, std::uint16_t index) {
  if (const ParamRow* row = agreeing_row(view, index)) return row->default_value;
  return static_cast<double>(view.default_value(index));
}

std::pair<double, double> param_row_range(const ParamTableView& view, std::uint16_t index) {
  if (const ParamRow* row = agreeing_row(view, index)) return {row->min, row->max};
  const auto [lo, hi] = view.range(index);
  return {static_cast<double>(lo), static_cast<double>(hi)};
}

double param_row_quantise(const ParamTableView& view, std::uint16_t index, double x) {
  if (const ParamRow* row = agreeing_row(view, index)) return quantise_param(*row, x);
  // The view's figures in a row of their own, so that one quantiser serves
  // both; its flags decide the kind, a row carrying both being a switch.
  ParamRow row;
  std::tie(row.min, row.max) = param_row_range(view, index);
  row.default_value = param_row_default(view, index);
  row.law = view.law(index);
  const std::uint16_t flags = view.flags(index);
  if ((flags & param_flags::kToggleRow) != 0) {
    row.kind = RowKind::Toggle;
  } else if ((flags & param_flags::kChoiceRow) != 0) {
    row.kind = RowKind::Choice;
  }
  return quantise_param(row, x);
}

std::uint16_t choice_positions(const ParamTableView& view, std::uint16_t index) {
  const double top = std::floor(param_row_range(view, index).second);
  if (!(top >= 1.0)) return 1;
  return top >= 65535.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(top + 1.0);
}

CommandResult<double> choice_index(const ParamTableView& view, std::string_view key, std::string_view label) {
  const std::optional<std::uint16_t> index = param_row_find(view, key);
  if (!index) return std::unexpected(invalid_params(fmt::format("{} is not a control", key)));
  if (const ParamRow* row = agreeing_row(view, *index)) {
    const std::size_t labels = std::min<std::size_t>(row->choices.size(), view.choice_count(*index));
    for (std::size_t i = 0; i < labels; ++i) {
      if (row->choices[i] == label) return static_cast<double>(i);
    }
  }
  return std::unexpected(invalid_params(fmt::format("{} has no choice {}", key, label)));
}

}  // namespace pellam
