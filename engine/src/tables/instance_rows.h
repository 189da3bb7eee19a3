#pragma once
// A row template written once and expanded over a model's instances of it:
// the two parts of a two-part model ("upper."/"UPPER "), the layers of a
// layered one, the operators of an FM voice ("op1_"/"OP1 "). Each instance
// takes its own starting value from the row; the model words the note.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/control.h"

namespace engine {

struct RowInstance {
  std::string_view name_head;   // "upper.", "op1_"
  std::string_view label_head;  // "UPPER ", "OP1 "
  std::string_view phrase;      // how the note names the instance: "upper"
};

template <std::size_t N>
struct InstanceRow {
  std::string_view name;
  std::string_view label;
  std::string_view unit;
  double min = 0.0;
  double max = 0.0;
  std::array<double, N> defaults{};  // one per instance, in instance order
  std::string_view help;
  std::span<const std::uint32_t> pages{};  // the manual pages the row cites; none by default
};

// Every instance's default lies within its row's bounds; a table asserts it
// at compile time, as static rows do (static_rows.h).
template <std::size_t N>
constexpr bool instance_rows_in_order(std::span<const InstanceRow<N>> rows) {
  for (const InstanceRow<N>& row : rows) {
    for (const double value : row.defaults) {
      if (!(row.min <= value && value <= row.max)) return false;
    }
  }
  return true;
}

// The rows' own names (before any instance's head), in row order, for the
// owns-control predicates.
template <std::size_t N, std::size_t M>
constexpr std::array<std::string_view, M> instance_row_names(const std::array<InstanceRow<N>, M>& rows) {
  std::array<std::string_view, M> names{};
  for (std::size_t i = 0; i < M; ++i) names[i] = rows[i].name;
  return names;
}

// For each instance in order, each row in order: the name and label heads
// before the row's, the instance's own starting value, the row's pages, the
// plain source ("no {label} found in the manual model" with the composed
// label) and the note `note(instance, row)` writes. Appends to `out`.
template <std::size_t N, class Note>
void append_instance_rows(std::vector<Control>& out, const std::array<RowInstance, N>& instances,
                          std::span<const InstanceRow<N>> rows, Note&& note) {
  for (std::size_t i = 0; i < N; ++i) {
    const RowInstance& instance = instances[i];
    for (const InstanceRow<N>& row : rows) {
      Control control = Control::with_note(std::string(instance.name_head) + std::string(row.name),
                                           std::string(instance.label_head) + std::string(row.label), row.min,
                                           row.max, row.defaults[i], row.unit, note(instance, row));
      control.pages.assign(row.pages.begin(), row.pages.end());
      out.push_back(std::move(control));
    }
  }
}

}  // namespace engine
