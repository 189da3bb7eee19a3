#include "engine/pellam/pellam-params/param_table_view.h"

#include <cstdlib>

namespace pellam {

std::size_t RowTableView::len() const { return rows_.size(); }

std::optional<std::uint16_t> RowTableView::find(std::string_view name) const {
  // Slots are 16-bit; the table never grows that far.
  const std::size_t count = rows_.size() < 0xFFFF ? rows_.size() : 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    if (rows_[i].key == name) return static_cast<std::uint16_t>(i);
  }
  return std::nullopt;
}

std::string_view RowTableView::key(std::uint16_t index) const { return row(index).key; }

std::pair<float, float> RowTableView::range(std::uint16_t index) const {
  const ParamRow& r = row(index);
  return {static_cast<float>(r.min), static_cast<float>(r.max)};
}

float RowTableView::default_value(std::uint16_t index) const { return static_cast<float>(row(index).default_value); }

ParamLaw RowTableView::law(std::uint16_t index) const { return row(index).law; }

std::uint16_t RowTableView::flags(std::uint16_t index) const { return row(index).flags; }

std::uint8_t RowTableView::blend(std::uint16_t index) const { return row(index).blend; }

std::uint16_t RowTableView::choice_count(std::uint16_t index) const {
  return static_cast<std::uint16_t>(row(index).choices.size());
}

const ParamRow& RowTableView::row(std::uint16_t index) const {
  // A bad slot would read another row's values silently; stopping here
  // points at the binder that kept it.
  if (index >= rows_.size()) std::abort();
  return rows_[index];
}

}  // namespace pellam
